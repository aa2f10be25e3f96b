"""Drive a running Corvane Pravik from Python through its remote-control interface.

The program must have remote control switched on (Settings, or ``pravik --api PORT``). The
interface is JSON-RPC 2.0 over a WebSocket on this machine; every method is described in
docs/remote-api.md. A client proves itself with the token the program keeps in its data folder,
which this package reads unless one is given.

Plain functions, for scripts and notebooks::

    import pravik_remote

    with pravik_remote.Client(8765) as pravik:
        board = pravik.connect("/dev/ttyACM0")          # returns once the board identified
        pravik.switch_sensor(board["port"], "", "Pressure")
        frame = pravik.collect((board["port"], "", "Pressure"), seconds=10).to_dataframe()

The same methods as coroutines, for asyncio code::

    async with pravik_remote.Pravik(8765) as pravik:
        boards = await pravik.list_boards()

Needs Python's standard library and the ``websockets`` package (Debian: python3-websockets);
``to_dataframe`` needs pandas (Debian: python3-pandas).
"""

from ._asyncio import (ConditionTimeout, Pravik, RemoteError, Subscription,
                       default_token_path)
from ._readings import Readings, SeriesReadings
from ._sync import Client, SyncSubscription

# The program's version (its CMakeLists.txt): a client speaks the interface of its own release.
__version__ = "2.0.0"

# The asyncio client by the name its plain twin suggests.
AsyncClient = Pravik

__all__ = ["AsyncClient", "Client", "ConditionTimeout", "Pravik", "Readings", "RemoteError",
           "SeriesReadings", "Subscription", "SyncSubscription", "default_token_path"]
