"""Readings of several series, with what they mean, and their pandas form."""


class SeriesReadings:
    """One series' readings: ``times`` (seconds since 1970, UTC) and ``values`` in ``unit``
    ("" when the sensor has none), with the series' ``board``, ``location``, ``sensor`` and the
    ``label`` the program shows for it."""

    def __init__(self, board, location, sensor, unit, label):
        self.board = board
        self.location = location
        self.sensor = sensor
        self.unit = unit
        self.label = label
        self.times = []
        self.values = []
        self.dropped = 0

    def add(self, batch):
        """Takes one readings notification's batch."""
        for stamp, value in batch.get("readings", ()):
            self.times.append(stamp)
            self.values.append(value)
        self.dropped += batch.get("dropped", 0)

    def keep_between(self, start, end):
        kept = [(t, v) for t, v in zip(self.times, self.values) if start <= t <= end]
        self.times = [t for t, _ in kept]
        self.values = [v for _, v in kept]

    @property
    def column(self):
        """The series' label with its unit: "SC12 · Pressure (mbar)"."""
        return f"{self.label} ({self.unit})" if self.unit else self.label

    def __len__(self):
        return len(self.times)

    def __iter__(self):
        return iter(zip(self.times, self.values))

    def __repr__(self):
        return (f"<{len(self)} readings of {self.column} on {self.board}"
                + (f", {self.dropped} dropped" if self.dropped else "") + ">")


class Readings:
    """What ``collect`` gathered: one SeriesReadings per series named, in that order.

    Index it by position or iterate it; ``to_dataframe()`` gives one pandas frame of them all.
    """

    def __init__(self, series):
        self.series = list(series)

    def __len__(self):
        return len(self.series)

    def __iter__(self):
        return iter(self.series)

    def __getitem__(self, index):
        return self.series[index]

    def __repr__(self):
        return "<Readings " + ", ".join(repr(s) for s in self.series) + ">"

    def columns(self):
        """The frame's column names: each series' label with its unit, and its board in front
        when the series come from more than one board."""
        boards = {s.board for s in self.series}
        names = [s.column if len(boards) == 1 else f"{s.board} · {s.column}"
                 for s in self.series]
        # Two series of one name (the same one asked for twice) stay two columns.
        seen = {}
        for i, name in enumerate(names):
            seen[name] = seen.get(name, 0) + 1
            if seen[name] > 1:
                names[i] = f"{name} #{seen[name]}"
        return names

    def to_dataframe(self):
        """A pandas DataFrame indexed by time (UTC, to the microsecond), one column per series
        named with its unit, NaN where a series has no reading at a row's time."""
        try:
            import pandas
        except ImportError:
            raise ImportError(
                "to_dataframe needs pandas, which is not installed: on Debian "
                "'apt install python3-pandas', elsewhere 'pip install pandas'") from None
        frames = []
        for series, name in zip(self.series, self.columns()):
            # Whole microseconds, as the program stamps them, so equal times stay equal.
            stamps = pandas.to_datetime([round(t * 1e6) for t in series.times], unit="us",
                                        utc=True)
            frames.append(pandas.DataFrame({name: pandas.Series(series.values, dtype="float64",
                                                                index=stamps)}))
        if all(frame.index.is_unique for frame in frames):
            frame = pandas.concat(frames, axis=1).sort_index()
        else:
            # One series with two readings at the same microsecond: a row each, none merged.
            frame = pandas.concat(frames, axis=0).sort_index(kind="stable")
        frame.index.name = "time"
        return frame
