"""The plain-function client: the asyncio client on an event loop of its own, in a thread."""

import asyncio
import concurrent.futures
import functools
import inspect
import threading

from ._asyncio import Pravik


class SyncSubscription:
    """A subscription as a plain iterator: ``for batch in subscription`` (each batch as the
    asyncio Subscription gives it). With a ``timeout`` a batch that does not come within it
    raises TimeoutError; iteration ends when the subscription is closed or the connection
    ends."""

    def __init__(self, client, subscription):
        self._client = client
        self._subscription = subscription

    def __getattr__(self, name):
        # id, board, location, sensor, unit, label, timeout
        return getattr(self._subscription, name)

    def __iter__(self):
        return self

    def __next__(self):
        return self.next(self._subscription.timeout)

    def next(self, timeout=None):
        """The next batch; TimeoutError when none came within timeout seconds."""
        try:
            return self._client._run(self._subscription.next(timeout))
        except StopAsyncIteration:
            raise StopIteration from None

    def close(self):
        self._client._run(self._subscription.close())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Client:
    """One connection to the program, for code that is not asyncio (scripts, notebooks, lab
    schedulers): connects on creation and offers every method of the asyncio client
    (``pravik_remote.Pravik``) as a plain function that returns its result, raising the same
    RemoteError, ConnectionError and TimeoutError.

        with Client(8765) as pravik:
            board = pravik.connect("/dev/ttyACM0")
            pravik.switch_sensor(board["port"], "", "Pressure")

    The connection lives on an event loop in a thread of its own; ``close()`` (or leaving the
    ``with``) ends both.
    """

    def __init__(self, port=8765, host="127.0.0.1", token=None, token_path=None,
                 max_queued=10000):
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever,
                                        name="pravik-remote", daemon=True)
        self._thread.start()
        self._client = Pravik(port=port, host=host, token=token, token_path=token_path,
                              max_queued=max_queued)
        try:
            self._run(self._client.open())
        except BaseException:
            self._stop_loop()
            raise

    def _run(self, coroutine):
        if not self._thread.is_alive():
            coroutine.close()
            raise ConnectionError("the client is closed")
        future = asyncio.run_coroutine_threadsafe(coroutine, self._loop)
        try:
            return future.result()
        except concurrent.futures.CancelledError:
            raise ConnectionError("the request was cancelled") from None
        except BaseException:
            # Ctrl-C in a notebook: the request must not go on by itself.
            future.cancel()
            raise

    @property
    def connected(self):
        return self._client.connected

    def close(self):
        """Closes the connection (its subscriptions end with it) and the client's thread."""
        if not self._thread.is_alive():
            return
        try:
            self._run(self._client.close())
        finally:
            self._stop_loop()

    def _stop_loop(self):
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join()
        self._loop.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def subscribe(self, board, sensor, location=None, max_rate=10, timeout=None):
        return SyncSubscription(
            self, self._run(self._client.subscribe(board, sensor, location=location,
                                                   max_rate=max_rate, timeout=timeout)))

    subscribe.__doc__ = Pravik.subscribe.__doc__


def _plain(name, method):
    @functools.wraps(method)
    def plain(self, *args, **kwargs):
        return self._run(getattr(self._client, name)(*args, **kwargs))

    return plain


# Every public coroutine of the asyncio client, as a plain function of the same name and
# parameters.
for _name, _method in inspect.getmembers(Pravik, inspect.iscoroutinefunction):
    if not _name.startswith("_") and _name not in ("open", "close", "subscribe"):
        setattr(Client, _name, _plain(_name, _method))
