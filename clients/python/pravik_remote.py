"""Drive a running Corvane Pravik from Python through its remote-control interface.

The program must have remote control switched on (Settings, or ``pravik --api PORT``). The
interface is JSON-RPC 2.0 over a WebSocket on this machine; every method is described in
docs/remote-api.md. A client proves itself with the token the program keeps in its data folder,
which this module reads unless one is given.

    import asyncio
    from pravik_remote import Pravik

    async def main():
        async with Pravik(port=8765) as pravik:
            for board in await pravik.call("listBoards"):
                print(board["name"], board["port"])
            await pravik.call("switchSensor", board="Chip station", location="",
                              sensor="Pressure", on=True)
            async with await pravik.subscribe("Chip station", "Pressure", location="") as pressure:
                async for batch in pressure:
                    print(batch["readings"])

    asyncio.run(main())

Only Python's standard library and the ``websockets`` package (Debian: python3-websockets) are
needed.
"""

import asyncio
import itertools
import json
import os
from pathlib import Path

import websockets

__all__ = ["Pravik", "RemoteError", "Subscription", "default_token_path"]

# A readings batch holds at most 100,000 readings (about 4 MB of JSON); anything far beyond that
# is not the program talking.
_MAX_MESSAGE = 32 * 2**20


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


class Subscription:
    """The readings of one series, as the program flushes them.

    Iterate with ``async for batch in subscription``: each batch is the notification's
    parameters (``board``, ``location``, ``sensor``, ``readings`` as ``[seconds since 1970,
    value]`` pairs, and ``dropped``). Iteration ends when the subscription is closed or the
    connection ends. A reader that falls far behind loses the oldest batches, not the newest.
    """

    def __init__(self, client, number, max_queued):
        self._client = client
        self.id = number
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
        batch = await self._batches.get()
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


class Pravik:
    """One connection to the program.

    ``call(method, **params)`` sends a request and returns its result, raising RemoteError when
    the program answers with an error and ConnectionError when the connection is gone.
    """

    def __init__(self, port, host="127.0.0.1", token=None, token_path=None, max_queued=10000):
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
        token = self._token if self._token is not None else self._token_path.read_text().strip()
        self._socket = await websockets.connect(self._url, max_size=_MAX_MESSAGE)
        self._listener = asyncio.create_task(self._listen())
        try:
            await self.call("authenticate", token=token)
        except BaseException:
            await self.close()
            raise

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

    async def subscribe(self, board, sensor, location=None, max_rate=10):
        """Asks for a series' readings, at most max_rate batches a second; returns a
        Subscription to iterate. Generation-2 boards take no location."""
        params = {"board": board, "sensor": sensor, "maxRate": max_rate}
        if location is not None:
            params["location"] = location
        result = await self.call("subscribe", **params)
        subscription = Subscription(self, result["subscription"], self._max_queued)
        self._subscriptions[subscription.id] = subscription
        return subscription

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
