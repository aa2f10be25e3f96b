"""Read a Corvane Pravik recording: every reading and event of one program run.

The program writes one SQLite file per run into ``recordings`` in its data folder (on Linux
``~/.local/share/Corvane Ostrel GmbH/Corvane Pravik/recordings``). docs/recordings.md describes
the tables. This module needs Python's standard library alone; ``Recording.dataframe`` needs
pandas.

    from pravik_recording import Recording

    with Recording("recording-2027-01-04T22-54-18Z.sqlite") as recording:
        for series in recording.series():
            print(series.id, series.name, series.location, series.sensor, series.unit)
        pressure = recording.find("C41F00", "Pressure", location="SC11")
        for time, value in recording.readings(pressure):
            print(time, value)
        for event in recording.events(kinds=["note", "command"]):
            print(event["time"], event["kind"], event["text"])

Times are seconds since 1970 (UTC) as floats; the file keeps microseconds.
"""

import sqlite3
import struct
from dataclasses import dataclass
from pathlib import Path

RAW_DOUBLES = 255
MAX_DECIMALS = 9


@dataclass(frozen=True)
class Series:
    id: int
    board: str     # the board's ID; empty when it gave none
    port: str
    name: str      # the board's name when the series began
    location: str  # place on the board ("SC11"); empty for the base board
    sensor: str    # "Pressure", "LiquidFlowRate", ...
    label: str
    unit: str


def _varint(data, at):
    value = 0
    shift = 0
    while True:
        if at >= len(data) or shift > 63:
            raise ValueError("a block ends inside a number")
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return value, at
        shift += 7


def _unzigzag(n):
    return (n >> 1) ^ -(n & 1)


def decode_block(data, start_us, count):
    """A block's readings as (microseconds since 1970, value) pairs."""
    data = bytes(data)
    if not data:
        if count:
            raise ValueError("an empty block with readings")
        return []
    form = data[0]
    if form > MAX_DECIMALS and form != RAW_DOUBLES:
        raise ValueError(f"unknown value form {form}")
    scale = 10 ** form if form != RAW_DOUBLES else None
    out = []
    at = 1
    time = start_us
    whole = 0
    for _ in range(count):
        delta, at = _varint(data, at)
        time += _unzigzag(delta)
        if scale is None:
            (value,) = struct.unpack_from("<d", data, at)
            at += 8
        else:
            step, at = _varint(data, at)
            whole += _unzigzag(step)
            value = whole / scale
        out.append((time, value))
    if at != len(data):
        raise ValueError("bytes left over after a block's readings")
    return out


def _micros(seconds):
    return None if seconds is None else round(seconds * 1e6)


class Recording:
    """One recording file, opened read-only (also while the program still writes it)."""

    def __init__(self, path):
        uri = Path(path).resolve().as_uri() + "?mode=ro"
        self._db = sqlite3.connect(uri, uri=True)
        row = self._db.execute("SELECT value FROM meta WHERE key = 'format'").fetchone()
        if row is None:
            raise ValueError(f"{path} is no recording")
        self.format = int(row[0])

    def close(self):
        self._db.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def series(self):
        rows = self._db.execute(
            "SELECT id, board, port, name, location, sensor, label, unit FROM series ORDER BY id")
        return [Series(*row) for row in rows]

    def find(self, board, sensor, location=""):
        """The series of a board (its ID, port or name) and sensor at a place."""
        for series in self.series():
            if (board in (series.board, series.port, series.name) and series.sensor == sensor
                    and series.location == location):
                return series
        raise KeyError(f"no series {sensor!r} at {location!r} of {board!r}")

    def readings(self, series, start=None, end=None):
        """Every reading of the series between start and end (seconds, both included), as
        (time, value) pairs in time order."""
        number = series.id if isinstance(series, Series) else int(series)
        first, last = _micros(start), _micros(end)
        query = ("SELECT start_us, count, data FROM {} WHERE series = ? "
                 "AND (? IS NULL OR end_us >= ?) AND (? IS NULL OR start_us <= ?)")
        params = (number, first, first, last, last)
        # The closed blocks, then the one the program was still filling.
        rows = list(self._db.execute(query.format("blocks") + " ORDER BY end_us", params))
        rows += list(self._db.execute(query.format("open_blocks"), params))
        out = []
        for start_us, count, data in rows:
            for time, value in decode_block(data, start_us, count):
                if (first is None or time >= first) and (last is None or time <= last):
                    out.append((time / 1e6, value))
        return out

    def events(self, start=None, end=None, kinds=None):
        """Events between start and end (seconds, both included), oldest first, as dicts with
        time, kind, board, source and text."""
        first, last = _micros(start), _micros(end)
        rows = self._db.execute(
            "SELECT time_us, kind, board, source, text FROM events "
            "WHERE (? IS NULL OR time_us >= ?) AND (? IS NULL OR time_us <= ?) "
            "ORDER BY time_us, id", (first, first, last, last))
        wanted = set(kinds) if kinds is not None else None
        return [{"time": t / 1e6, "kind": k, "board": b, "source": s, "text": x}
                for t, k, b, s, x in rows if wanted is None or k in wanted]

    def dataframe(self, series, start=None, end=None):
        """The readings as a pandas DataFrame with a UTC time index and one column named
        after the series' label and unit."""
        import pandas

        readings = self.readings(series, start, end)
        if not isinstance(series, Series):
            series = next(s for s in self.series() if s.id == int(series))
        column = f"{series.label} [{series.unit}]" if series.unit else series.label
        frame = pandas.DataFrame(readings, columns=["time", column])
        frame["time"] = pandas.to_datetime(frame["time"], unit="s", utc=True)
        return frame.set_index("time")
