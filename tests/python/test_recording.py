"""The recording reader (clients/python/pravik_recording.py) against a file the program wrote.

The program streams a simulated board's pressure into its recording; the reader must find every
reading the remote ``history`` method gives, the identities and the commands, while the program
runs and after it ended.
"""

import signal
import time
import unittest

from pravik_recording import Recording, decode_block
from pravik_remote import Pravik
from program import Program, wait_for


class RecordingTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.program = Program()
        self.addCleanup(self.program.stop)
        self.pravik = Pravik(self.program.port)
        await self.pravik.open()
        self.addAsyncCleanup(self.pravik.close)
        self.gen3 = self.program.ports["gen3"]

        async def identified():
            boards = await self.pravik.call("listBoards")
            return next((b for b in boards if b["port"] == self.gen3 and b["identified"]), None)
        self.board = await wait_for(identified, "the generation-3 board")

    def recording_path(self):
        files = sorted((self.program.storage / "recordings").glob("recording-*.sqlite"))
        self.assertEqual(len(files), 1, files)
        return files[0]

    async def test_the_reader_reads_what_the_program_recorded(self):
        started = time.time()
        await self.pravik.call("switchSensor", board=self.gen3, location="", sensor="Pressure",
                               on=True)

        async def history():
            answer = await self.pravik.call("history", board=self.gen3, location="",
                                            sensor="Pressure", **{"from": started - 5},
                                            to=time.time() + 5, maxPoints=50000)
            return answer if len(answer["points"]) >= 20 else None
        # The series appears with its first committed readings.
        answer = await wait_for(lambda: self._quiet(history), "twenty recorded readings")
        self.assertFalse(answer["decimated"])
        self.assertEqual(answer["unit"], "mbar")

        path = self.recording_path()
        with Recording(path) as live:
            series = live.find(self.gen3, "Pressure")
            self.assertEqual(series.unit, "mbar")
            self.assertEqual(series.board, self.board["id"])
            # By ID as well as by port.
            self.assertEqual(live.find(self.board["id"], "Pressure"), series)
            readings = live.readings(series)
            times = [t for t, _ in readings]
            self.assertEqual(times, sorted(times))
            for point in answer["points"]:
                self.assertIn((round(point[0], 6), point[1]),
                              [(round(t, 6), v) for t, v in readings])

        # The program ends as a user closes it: the file is whole, every block closed.
        self.program.pravik.send_signal(signal.SIGTERM)
        self.program.pravik.wait(timeout=30)
        with Recording(path) as ended:
            series = ended.find(self.gen3, "Pressure")
            after = ended.readings(series)
            self.assertGreaterEqual(len(after), len(readings))
            self.assertEqual(after[:len(readings)], readings)
            middle = after[len(after) // 2][0]
            self.assertEqual(ended.readings(series, start=middle),
                             [r for r in after if r[0] >= middle])
            kinds = {event["kind"] for event in ended.events()}
            self.assertTrue({"identity", "command"} <= kinds, kinds)
            switched = [e for e in ended.events(kinds=["command"]) if e["source"] == "remote"]
            self.assertTrue(switched, "the remote client's command is recorded with its source")
            try:
                frame = ended.dataframe(series)
            except ImportError:
                frame = None
            if frame is not None:
                self.assertEqual(len(frame), len(after))
                self.assertEqual(list(frame.columns), ["Pressure [mbar]"])

    async def _quiet(self, condition):
        try:
            return await condition()
        except Exception:  # the series is not in the recording yet
            return None


class BlockTest(unittest.TestCase):
    def test_blocks_decode_as_documented(self):
        # docs/recordings.md's example: form 3, times +0, +100, +250 us, values 12.345,
        # 12.346, -3.001.
        data = bytes([3, 0x00, 0xF2, 0xC0, 0x01, 0xC8, 0x01, 0x02, 0xF4, 0x03, 0xE5, 0xEF, 0x01])
        self.assertEqual(decode_block(data, 1000, 3),
                         [(1000, 12.345), (1100, 12.346), (1350, -3.001)])
        with self.assertRaises(ValueError):
            decode_block(data[:-1], 1000, 3)


if __name__ == "__main__":
    unittest.main()
