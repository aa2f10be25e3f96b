"""The plain-function client (pravik_remote.Client) against the real program and simulated
boards: the documentation's walk-through as it stands, the readings as a DataFrame, and the
errors it shares with the asyncio client.

One program serves the module; each test puts back what it switched on.
"""

import asyncio
import contextlib
import io
import re
import sys
import time
import unittest
import warnings
from pathlib import Path
from unittest import mock

from pravik_remote import Client, ConditionTimeout, RemoteError
from program import Program

program = None
DOCS = Path(__file__).resolve().parents[2] / "docs" / "remote-api.md"


def setUpModule():
    global program
    program = Program()


def tearDownModule():
    report = program.stop() if program is not None else None
    if report is not None:
        raise RuntimeError(f"the program ended during the tests:\n{report[-4000:]}")


def walk_through():
    """The Python cells of the documentation's walk-through, in order."""
    text = DOCS.read_text()
    section = text.split("## Python walk-through", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.pravik = Client(program.port)
        self.addCleanup(self.pravik.close)
        self.gen2 = program.ports["gen2"]
        self.gen3 = program.ports["gen3"]
        deadline = time.monotonic() + 30
        while not self.identified():
            self.assertLess(time.monotonic(), deadline, "the boards did not identify")
            time.sleep(0.05)

    def identified(self):
        boards = {b["port"]: b for b in self.pravik.list_boards()}
        return all(port in boards and boards[port]["identified"] and boards[port]["id"]
                   for port in (self.gen2, self.gen3))

    def sensor_on(self, board, location, sensor):
        """Switches the sensor on and returns once a reading of it arrived: its switch may
        wait in the board's queue behind what earlier tests sent."""
        self.pravik.switch_sensor(board, location, sensor)
        self.addCleanup(self.pravik.switch_sensor, board, location, sensor, on=False)
        with self.pravik.subscribe(board, sensor, location=location, timeout=30) as readings:
            next(readings)

    def test_the_documented_walk_through_runs_as_written(self):
        cells = walk_through()
        self.assertEqual(len(cells), 4)
        code = "\n".join(cells)
        # This program's port and board, and a shorter collection than a reader would make.
        for written, here in (("Client(8765)", f"Client({program.port})"),
                              ('"/dev/ttyACM0"', repr(self.gen3)),
                              ("seconds=10", "seconds=1.5")):
            self.assertIn(written, code)
            code = code.replace(written, here)
        self.sensor_on(self.gen3, "", "Pressure")
        cell = {}
        with contextlib.redirect_stdout(io.StringIO()) as printed:
            exec(compile(code, str(DOCS), "exec"), cell)
        self.assertIn("'ok': True", printed.getvalue())

        frame = cell["frame"]
        self.assertEqual(list(frame.columns), ["Base · Pressure (mbar)"])
        self.assertEqual(len(frame), len(cell["readings"][0]))
        self.assertGreater(len(frame), 0)
        self.assertEqual(str(frame.index.tz), "UTC")
        self.assertTrue(frame.index.is_monotonic_increasing)
        self.assertFalse(cell["pravik"].connected)
        self.assertEqual(self.pravik.list_limits(), [])
        chip = {b["port"]: b for b in self.pravik.list_boards()}[self.gen3]
        self.assertFalse(chip["state"]["pumps"]["P1"]["on"])

    def test_series_of_two_boards_make_one_frame_with_their_units(self):
        self.sensor_on(self.gen2, "", "Pressure")
        self.sensor_on(self.gen3, "SC12", "Pressure")
        readings = self.pravik.collect((self.gen2, "", "Pressure"),
                                       {"board": self.gen3, "location": "SC12",
                                        "sensor": "Pressure"}, seconds=1)
        self.assertEqual([(r.unit, r.label) for r in readings],
                         [("mbar", "Pressure"), ("mbar", "SC12 · Pressure")])
        for series in readings:
            self.assertTrue(series.times, series)
            self.assertEqual(len(series.times), len(series.values))
        frame = readings.to_dataframe()
        self.assertEqual(list(frame.columns), [f"{self.gen2} · Pressure (mbar)",
                                               f"{self.gen3} · SC12 · Pressure (mbar)"])
        # Nothing is lost in the frame: every reading is a cell.
        self.assertEqual([int(frame[c].count()) for c in frame.columns],
                         [len(r) for r in readings])

        with mock.patch.dict(sys.modules, {"pandas": None}):
            with self.assertRaises(ImportError) as raised:
                readings.to_dataframe()
        self.assertIn("python3-pandas", str(raised.exception))

        # A series whose sensor is off gets nothing, and says why that may be.
        with self.assertWarns(UserWarning) as warned:
            quiet = self.pravik.collect((self.gen3, "SE11", "CO2"), seconds=0.2)
        self.assertIn("switched on", str(warned.warning))
        self.assertEqual(list(quiet.to_dataframe().columns), ["SE11 · CO2 (ppm)"])

    def test_history_gives_back_from_the_recording_what_collect_saw(self):
        self.sensor_on(self.gen3, "SC12", "Pressure")
        series = (self.gen3, "SC12", "Pressure")
        seen = self.pravik.collect(series, seconds=1)[0]
        self.assertTrue(seen.times)
        start, end = seen.times[0], seen.times[-1]
        # The recording is written behind the readings, at most a second or so.
        deadline = time.monotonic() + 10
        while True:
            kept = self.pravik.history(series, start=start, end=end, max_points=50000)[0]
            if len(kept) >= len(seen) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual((kept.unit, kept.label), (seen.unit, seen.label))
        self.assertFalse(kept.decimated)
        recorded = {round(t, 6): v for t, v in zip(kept.times, kept.values)}
        for t, v in zip(seen.times, seen.values):
            self.assertEqual(recorded.get(round(t, 6)), v, f"the reading at {t}")
        few = self.pravik.history(series, start=start, end=end, max_points=4)[0]
        self.assertTrue(few.decimated)
        self.assertLessEqual(len(few), 4)
        self.assertEqual(max(few.values), max(kept.values), "a peak survives the reduction")

        commands = self.pravik.events(start - 60, time.time() + 1, kinds=["command"])
        self.assertTrue(commands, "the sensor's switch is among the commands recorded")
        self.assertTrue(all(e["kind"] == "command" for e in commands))
        with self.assertRaises(ValueError):
            self.pravik.history(series, start=__import__("datetime").datetime(2027, 1, 1),
                                end=end)

    def test_a_subscription_is_a_plain_iterator_with_a_timeout(self):
        self.sensor_on(self.gen3, "", "LiquidFlowRate")
        with self.pravik.subscribe(self.gen3, "LiquidFlowRate", location="", max_rate=20,
                                   timeout=20) as flow:
            self.assertEqual((flow.unit, flow.label), ("µl/min", "Base · Flow"))
            batch = next(iter(flow))
            self.assertTrue(batch["readings"])
        with self.assertRaises(StopIteration):
            next(flow)
        with self.pravik.subscribe(self.gen3, "CO2", location="SE11", timeout=0.3) as off:
            with self.assertRaises(TimeoutError) as raised:
                next(off)
            self.assertIn("CO2 at SE11", str(raised.exception))

    def test_it_serves_where_an_event_loop_runs_already(self):
        # A notebook runs its cells while its own event loop runs.
        async def cell():
            return self.pravik.list_boards()
        self.assertEqual(len(asyncio.run(cell())), 2)

    def test_errors_are_those_of_the_asyncio_client(self):
        with self.assertRaises(RemoteError) as raised:
            self.pravik.set_pump_voltage(self.gen3, location="P1", volts=300)
        self.assertEqual(raised.exception.code, -32602)
        with self.assertRaises(RemoteError) as raised:
            self.pravik.wait_until(self.gen3, "", "Pressur", above=1)
        self.assertIn("is not one of LiquidFlowRate, Pressure", raised.exception.message)

        self.sensor_on(self.gen2, "", "Pressure")
        with self.assertRaises(ConditionTimeout) as raised:
            self.pravik.wait_until(self.gen2, "", "Pressure", below=-1e6, timeout=0.3)
        self.assertIsInstance(raised.exception, TimeoutError)

        with self.assertRaises(RemoteError) as raised:
            self.pravik.connect(str(program.folder / "no-such-port"))
        self.assertEqual(raised.exception.code, -32013)

        # A limit on a generation-2 board, removed by its entry as listed.
        limit = self.pravik.set_limit(self.gen2, "", "Pressure", lower=-5)
        self.assertIn(limit, self.pravik.list_limits())
        self.assertIs(self.pravik.remove_limit(limit), True)

        closed = Client(program.port)
        closed.close()
        with self.assertRaises(ConnectionError):
            closed.list_boards()


class TokenTest(unittest.TestCase):
    def test_a_wrong_token_refuses_the_client_at_once(self):
        with self.assertRaises(RemoteError) as raised:
            Client(program.port, token="0" * 64)
        self.assertEqual(raised.exception.code, -32001)
        with self.assertRaises(FileNotFoundError) as raised:
            Client(program.port, token_path=program.folder / "none")
        self.assertIn("remote control switched on", str(raised.exception))


if __name__ == "__main__":
    warnings.simplefilter("default")
    unittest.main()
