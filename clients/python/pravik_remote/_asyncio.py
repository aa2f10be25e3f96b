"""The asyncio client: one connection to the program, its methods as coroutines."""

import asyncio
import itertools
import json
import os
import time
import warnings
from pathlib import Path

import websockets

from ._readings import Readings, SeriesReadings

# A readings batch holds at most 100,000 readings (about 4 MB of JSON); anything far beyond that
# is not the program talking.
_MAX_MESSAGE = 32 * 2**20

_LOOPBACK = ("127.", "localhost", "::1")


def default_token_path():
    """Where the program keeps its token: "remote-token" in its data folder."""
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(Path.home(), ".local", "share")
    return Path(base) / "Corvane Ostrel GmbH" / "Corvane Pravik" / "remote-token"


class RemoteError(Exception):
    """The program refused a request; ``code`` and ``message`` are its JSON-RPC error."""

    def __init__(self, code, message, data=None):
        super().__init__(f"{message} (code {code})")
        self.code = code
        self.message = message
        self.data = data


class ConditionTimeout(TimeoutError):
    """``wait_until`` ran out of time before the condition held; ``result`` is the program's
    answer (``met``, ``elapsed`` and what was ``seen``: ``readings``, ``last``, ``lowest``,
    ``highest``)."""

    def __init__(self, message, result):
        super().__init__(message)
        self.result = result


def _series(spec):
    """(board, location, sensor) from a tuple of those three, a (board, sensor) pair, or a dict
    with "board", "sensor" and maybe "location" (a listLimits entry, an alarm, a readings
    batch)."""
    if isinstance(spec, dict):
        try:
            return spec["board"], spec.get("location"), spec["sensor"]
        except KeyError as missing:
            raise ValueError(f"a series needs {missing}: {spec!r}") from None
    if isinstance(spec, (tuple, list)):
        if len(spec) == 3:
            return tuple(spec)
        if len(spec) == 2:
            return spec[0], None, spec[1]
    raise ValueError(f"name a series as (board, location, sensor), (board, sensor) or a dict "
                     f"with those members, not {spec!r}")


def _series_params(board, location, sensor):
    params = {"board": board, "sensor": sensor}
    if location is not None:
        params["location"] = location
    return params


def _seconds(moment):
    """Seconds since 1970, UTC, from a number or an aware datetime."""
    if hasattr(moment, "timestamp"):
        if getattr(moment, "tzinfo", None) is None:
            raise ValueError("give a datetime with its time zone (or seconds since 1970, UTC)")
        return moment.timestamp()
    return float(moment)


def _where(board, location, sensor):
    place = "the base board" if not location else location
    return f"{sensor} at {place} of {board}"


class Subscription:
    """The readings of one series, as the program flushes them.

    Iterate with ``async for batch in subscription``: each batch is the notification's
    parameters (``board``, ``location``, ``sensor``, ``unit``, ``label``, ``readings`` as
    ``[seconds since 1970, value]`` pairs, and ``dropped``). Iteration ends when the subscription
    is closed or the connection ends; with a ``timeout`` a batch that does not come within it
    raises TimeoutError. A reader that falls far behind loses the oldest batches, not the newest.
    ``unit`` and ``label`` are the series' own, known before any reading comes.
    """

    def __init__(self, client, answer, series, max_queued, timeout):
        self._client = client
        self.id = answer["subscription"]
        self.board, self.location, self.sensor = series
        self.unit = answer.get("unit", "")
        self.label = answer.get("label", self.sensor)
        self.timeout = timeout
        self._batches = asyncio.Queue(maxsize=max_queued)
        self._ended = False

    def _deliver(self, batch):
        if self._ended:
            return
        if batch is None:
            self._ended = True
        if self._batches.full():
            self._batches.get_nowait()
        self._batches.put_nowait(batch)

    def __aiter__(self):
        return self

    async def __anext__(self):
        return await self.next(self.timeout)

    async def next(self, timeout=None):
        """The next batch; TimeoutError when none came within timeout seconds (None: waits as
        long as it takes), StopAsyncIteration once the subscription ended."""
        try:
            batch = await asyncio.wait_for(self._batches.get(), timeout)
        except asyncio.TimeoutError:
            raise TimeoutError(
                f"no readings of {_where(self.board, self.location, self.sensor)} came within "
                f"{timeout} s; is its sensor switched on (switch_sensor)?") from None
        if batch is None:
            # Every later read ends too.
            self._batches.put_nowait(None)
            raise StopAsyncIteration
        return batch

    async def close(self):
        """Ends the subscription at the program (when still connected) and ends iteration."""
        if self._ended:
            return
        self._client._subscriptions.pop(self.id, None)
        self._deliver(None)
        try:
            await self._client.call("unsubscribe", subscription=self.id)
        except ConnectionError:
            pass  # it ended with the connection

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc):
        await self.close()


# The board operations, under the names the program takes: each becomes a method named in
# Python's way (set_pump_voltage) that takes the board and the members of a protocol "set" step.
OPERATIONS = (
    "setPumpVoltage", "setPumpAmplitude", "setPumpFrequency", "setPumpSignalShape", "switchPump",
    "configureSocket", "switchSocketValve", "switchBistableValve", "setValveType", "switchValve",
    "setControlType", "setControlTarget", "setControlGain", "setControlHysteresis",
    "switchControl", "chooseFlowControlType", "setFlowControlTarget", "setFlowControlGains",
    "switchFlowControl",
)


def snake_case(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name)


class Pravik:
    """One connection to the program, for asyncio code.

    ``async with Pravik(8765) as pravik:`` connects and authenticates. Every method of the
    remote interface has a coroutine here (``list_boards``, ``wait_until``,
    ``set_pump_voltage``, ...); ``call(method, **params)`` sends any request by its own name.
    An error answer raises RemoteError, a connection that is gone ConnectionError.
    ``pravik_remote.Client`` offers the same methods as plain functions.
    """

    def __init__(self, port=8765, host="127.0.0.1", token=None, token_path=None,
                 max_queued=10000):
        self._host = host
        self._url = f"ws://{host}:{port}"
        self._token = token
        self._token_path = Path(token_path) if token_path else default_token_path()
        self._max_queued = max_queued
        self._ids = itertools.count(1)
        self._pending = {}
        self._subscriptions = {}
        self._socket = None
        self._listener = None

    async def __aenter__(self):
        await self.open()
        return self

    async def __aexit__(self, *exc):
        await self.close()

    @property
    def connected(self):
        return self._listener is not None and not self._listener.done()

    async def open(self):
        """Connects and authenticates; a refused token raises RemoteError and closes again."""
        token = self._token if self._token is not None else self._read_token()
        self._socket = await websockets.connect(self._url, max_size=_MAX_MESSAGE)
        self._listener = asyncio.create_task(self._listen())
        try:
            await self.call("authenticate", token=token)
        except BaseException:
            await self.close()
            raise

    def _read_token(self):
        try:
            return self._token_path.read_text().strip()
        except FileNotFoundError:
            raise FileNotFoundError(
                f"no token at {self._token_path}: is remote control switched on in the "
                f"program (Settings, or pravik --api PORT)? Give token= or token_path= "
                f"otherwise") from None

    async def close(self):
        """Closes the connection; open subscriptions end with it."""
        if self._socket is not None:
            await self._socket.close()
        if self._listener is not None:
            await self._listener
        self._socket = None
        self._listener = None

    async def call(self, method, **params):
        """Sends one request and waits for its answer."""
        if not self.connected:
            raise ConnectionError("not connected to the program")
        request_id = next(self._ids)
        answer = asyncio.get_running_loop().create_future()
        self._pending[request_id] = answer
        message = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params:
            message["params"] = params
        try:
            await self._socket.send(json.dumps(message))
            return await answer
        except websockets.ConnectionClosed as closed:
            raise ConnectionError("the program closed the connection") from closed
        finally:
            self._pending.pop(request_id, None)

    # ---- Boards ---------------------------------------------------------------------------

    async def list_ports(self):
        """The ports the connect menu offers: ``[{port, label}]``."""
        return await self.call("listPorts")

    async def connect(self, port, wait=True, timeout=10):
        """Opens a board's port. With wait (the default) returns once the board identified,
        as listBoards describes it; a board that does not identify within timeout seconds
        raises RemoteError (and stays connected). Without wait returns ``{port}`` once the port
        is open."""
        if not wait:
            return await self.call("connect", port=port)
        answer = await self.call("connect", port=port, wait=True, timeout=timeout)
        return answer["board"]

    async def disconnect(self, board):
        return await self.call("disconnect", board=board)

    async def list_boards(self):
        """One description per open board (port, name, id, generation, inventory with its
        ``series`` and their units, state)."""
        return await self.call("listBoards")

    async def latest(self, board, location, sensor):
        """``{time, value}`` of the series' newest reading, or None."""
        return await self.call("latest", **_series_params(board, location, sensor))

    async def switch_sensor(self, board, location, sensor, on=True):
        """Switches a sensor's stream on or off (generation 2: location "" or None)."""
        return await self.call("switchSensor", on=on, **_series_params(board, location, sensor))

    # ---- Readings -------------------------------------------------------------------------

    async def subscribe(self, board, sensor, location=None, max_rate=10, timeout=None):
        """Asks for a series' readings, at most max_rate batches a second; returns a
        Subscription to iterate (its batches each wait at most timeout seconds when given).
        Generation-2 boards take no location, or ""."""
        params = _series_params(board, location, sensor)
        params["maxRate"] = max_rate
        answer = await self.call("subscribe", **params)
        subscription = Subscription(self, answer, (board, location, sensor), self._max_queued,
                                    timeout)
        self._subscriptions[subscription.id] = subscription
        return subscription

    async def collect(self, *series, seconds, max_rate=20):
        """The readings of each series that the program stores over the next ``seconds``, as
        Readings (``to_dataframe()`` makes a pandas frame of them). Name each series as
        ``(board, location, sensor)``, or a dict with those members."""
        named = [_series(spec) for spec in series]
        if not named:
            raise ValueError("name at least one series: (board, location, sensor)")
        if not seconds >= 0:
            raise ValueError(f"seconds must be 0 or more, not {seconds!r}")
        subscriptions = []
        try:
            for board, location, sensor in named:
                subscriptions.append(
                    await self.subscribe(board, sensor, location=location, max_rate=max_rate))
            start = time.time()
            loop = asyncio.get_running_loop()
            # One flush more than the span: what was stored just before its end comes then.
            deadline = loop.time() + seconds + 1.0 / max_rate + 0.1
            collected = [SeriesReadings(s.board, s.location, s.sensor, s.unit, s.label)
                         for s in subscriptions]

            async def gather(subscription, into):
                while (left := deadline - loop.time()) > 0:
                    try:
                        batch = await subscription.next(left)
                    except (TimeoutError, StopAsyncIteration):
                        return
                    into.add(batch)

            await asyncio.gather(*(gather(s, c) for s, c in zip(subscriptions, collected)))
        finally:
            for subscription in subscriptions:
                await subscription.close()
        # On this computer the program's clock is this one: the span is cut exactly.
        if self._host.startswith(_LOOPBACK):
            for readings in collected:
                readings.keep_between(start, start + seconds)
        for r in collected:
            if not r.times:
                warnings.warn(f"no readings of {_where(r.board, r.location, r.sensor)} came in "
                              f"{seconds} s; is its sensor switched on (switch_sensor)?",
                              stacklevel=2)
        return Readings(collected)

    async def history(self, *series, start, end, max_points=2000):
        """Readings of each series from the program's recording of this run between ``start``
        and ``end`` (seconds since 1970, UTC, or aware datetimes), as Readings, the shape
        ``collect`` gives (``to_dataframe()`` makes a pandas frame of them). More readings than
        ``max_points`` come as each stretch's lowest and highest (``decimated`` on the series
        is then True). Name each series as ``collect`` takes it."""
        named = [_series(spec) for spec in series]
        if not named:
            raise ValueError("name at least one series: (board, location, sensor)")
        collected = []
        for board, location, sensor in named:
            params = _series_params(board, location, sensor)
            params.update({"from": _seconds(start), "to": _seconds(end), "maxPoints": max_points})
            answer = await self.call("history", **params)
            readings = SeriesReadings(board, location, sensor, answer.get("unit", ""),
                                      answer.get("label", sensor))
            readings.add({"readings": answer.get("points", ())})
            readings.decimated = answer.get("decimated", False)
            collected.append(readings)
        return Readings(collected)

    async def events(self, start, end, kinds=None):
        """What the recording holds between ``start`` and ``end`` (as ``history`` takes them),
        oldest first: ``[{time, kind, board, source, text}]``, every one of them (the program
        answers a thousand at a time; this asks again until none are left). ``kinds`` picks
        some ("note", "command", …; docs/recordings.md lists them)."""
        begin, until = _seconds(start), _seconds(end)
        found, seen = [], set()
        while True:
            params = {"from": begin, "to": until}
            if kinds:
                params["kinds"] = list(kinds)
            answer = await self.call("events", **params)
            page = answer.get("events", [])
            for event in page:
                key = (event.get("time"), event.get("kind"), event.get("board"),
                       event.get("source"), event.get("text"))
                if key not in seen:
                    seen.add(key)
                    found.append(event)
            if not answer.get("more") or not page or page[-1]["time"] <= begin:
                return found
            # The next page starts at the last event's time: those at that very time come again.
            begin = page[-1]["time"]

    async def wait_until(self, board, location, sensor, *, above=None, below=None, within=None,
                         hold=0, timeout=None):
        """Returns once the series' value is above, below or within [low, high] (give one),
        without a break for hold seconds, decided by the program as a protocol's waitUntil
        step decides it. Raises ConditionTimeout (a TimeoutError) when timeout seconds passed
        first; None waits as long as it takes. Returns the program's answer (``elapsed``,
        ``seen``)."""
        params = _series_params(board, location, sensor)
        for name, value in (("above", above), ("below", below), ("within", within)):
            if value is not None:
                params[name] = list(value) if name == "within" else value
        params["hold"] = hold
        if timeout is not None:
            params["timeout"] = timeout
        answer = await self.call("waitUntil", **params)
        if not answer.get("met"):
            seen = answer.get("seen") or {}
            raise ConditionTimeout(
                f"{_where(board, location, sensor)} did not meet the condition within "
                f"{timeout} s (last value {seen.get('last')})", answer)
        return answer

    # ---- Logging, protocols ---------------------------------------------------------------

    async def start_logging(self, path, period=1):
        return await self.call("startLogging", path=str(path), period=period)

    async def stop_logging(self):
        return await self.call("stopLogging")

    @staticmethod
    def _protocol_params(path, text):
        if (path is None) == (text is None):
            raise ValueError("give either path (a protocol file) or text (the protocol)")
        if path is not None:
            return {"path": str(path)}
        return {"text": text if isinstance(text, str) else json.dumps(text)}

    async def check_protocol(self, path=None, text=None):
        """``{errors, problems, total, ok}``; text may be the protocol as a dict."""
        return await self.call("checkProtocol", **self._protocol_params(path, text))

    async def run_protocol(self, path=None, text=None):
        """Starts a run (``{runLog}``); text may be the protocol as a dict."""
        return await self.call("runProtocol", **self._protocol_params(path, text))

    async def protocol_status(self):
        return await self.call("protocolStatus")

    async def pause_protocol(self):
        return await self.call("pauseProtocol")

    async def resume_protocol(self):
        return await self.call("resumeProtocol")

    async def abort_protocol(self):
        return await self.call("abortProtocol")

    # ---- Limits, alarms, sessions ---------------------------------------------------------

    async def list_limits(self):
        return await self.call("listLimits")

    async def set_limit(self, board, location, sensor, *, lower=None, upper=None, hysteresis=0,
                        hold=0, action="notify"):
        """Sets the series' limit (bounds in its unit; None for no bound); returns it as
        list_limits gives it."""
        return await self.call("setLimit", lower=lower, upper=upper, hysteresis=hysteresis,
                               hold=hold, action=action,
                               **_series_params(board, location, sensor))

    async def remove_limit(self, board, location=None, sensor=None):
        """Removes a series' limit; board may be a list_limits entry itself."""
        if isinstance(board, dict):
            board, location, sensor = _series(board)
        return await self.call("removeLimit", **_series_params(board, location, sensor))

    async def list_alarms(self, all=False):
        return await self.call("listAlarms", all=all)

    async def acknowledge_alarm(self, id=None, all=False):
        """Acknowledges the alarm with id, or every one with all=True."""
        if all:
            return await self.call("acknowledgeAlarm", all=True)
        return await self.call("acknowledgeAlarm", id=id)

    async def save_session(self, path):
        return await self.call("saveSession", path=str(path))

    async def load_session(self, path):
        return await self.call("loadSession", path=str(path))

    async def _listen(self):
        try:
            async for raw in self._socket:
                try:
                    message = json.loads(raw)
                except ValueError:
                    continue
                if not isinstance(message, dict):
                    continue
                if message.get("method") == "readings":
                    params = message.get("params") or {}
                    subscription = self._subscriptions.get(params.get("subscription"))
                    if subscription is not None:
                        subscription._deliver(params)
                    continue
                answer = self._pending.get(message.get("id"))
                if answer is None or answer.done():
                    continue
                error = message.get("error")
                if isinstance(error, dict):
                    answer.set_exception(
                        RemoteError(error.get("code"), error.get("message"), error.get("data")))
                else:
                    answer.set_result(message.get("result"))
        except websockets.ConnectionClosed:
            pass
        finally:
            for answer in self._pending.values():
                if not answer.done():
                    answer.set_exception(ConnectionError("the program closed the connection"))
            for subscription in self._subscriptions.values():
                subscription._deliver(None)
            self._subscriptions.clear()


def _operation(name):
    async def operation(self, board, **members):
        return await self.call(name, board=board, **members)

    operation.__name__ = operation.__qualname__ = snake_case(name)
    operation.__doc__ = (f'Sends "{name}" to the board: the members of a protocol "set" step '
                         f"with that operation (docs/remote-api.md, docs/protocols.md).")
    return operation


for _name in OPERATIONS:
    setattr(Pravik, snake_case(_name), _operation(_name))
