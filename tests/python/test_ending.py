"""How the program ends while a protocol drives a board: told to end by a signal, or with the
board disconnected under the run. Each test has a program of its own, as it ends it."""

import asyncio
import json
import signal
import unittest

from pravik_remote import Pravik
from program import Program, wait_for


class EndingTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.program = Program()
        self.addCleanup(self.program.stop)
        self.pravik = Pravik(self.program.port)
        await self.pravik.open()
        self.addAsyncCleanup(self.pravik.close)
        self.gen3 = self.program.ports["gen3"]
        self.chip = await self.board(lambda b: b["identified"], "the board identified")

    async def board(self, condition, what):
        async def found():
            for entry in await self.pravik.call("listBoards"):
                if entry["port"] == self.gen3 and condition(entry):
                    return entry
            return None
        return await wait_for(found, what)

    async def start_pump_protocol(self):
        """A run that switches pump P1 on and waits ten minutes; returns its run log's path."""
        protocol = {
            "format": 1,
            "name": "Ending test",
            "boards": {"chip": {"id": self.chip["id"], "generation": 3}},
            "steps": [
                {"step": "set", "operation": "switchPump", "location": "P1", "on": True},
                {"step": "wait", "duration": 600},
            ],
        }
        path = self.program.folder / "ending-test.json"
        path.write_text(json.dumps(protocol))
        started = await self.pravik.call("runProtocol", path=str(path))
        # The board's own log: the page's state changes as the command is queued.
        async def pump_on():
            return "P1ON" in self.program.commands_of(self.gen3)
        await wait_for(pump_on, "the board to receive the pump's switch")
        return started["runLog"]

    async def expect_pump_switched_off_after_on(self):
        """The board's own log shows the pump switched off after it was switched on; the
        simulator may log the last line a moment after the program has gone."""
        async def switched_off():
            commands = self.program.commands_of(self.gen3)
            return "P1ON" in commands and "P1OFF" in commands[commands.index("P1ON"):]
        await wait_for(switched_off, "the board to receive the pump's switch-off")

    async def ends_on(self, number):
        """The signal ends the program with 128 + its number, after the pump was switched off
        and the run log closed with its summary."""
        run_log = await self.start_pump_protocol()
        self.program.pravik.send_signal(number)
        code = await asyncio.to_thread(self.program.pravik.wait, 60)
        self.assertEqual(code, 128 + number)
        await self.expect_pump_switched_off_after_on()
        summary = json.loads(open(run_log).read().splitlines()[-1])
        self.assertEqual(summary.get("outcome"), "aborted", summary)

    async def test_sigterm_ends_the_run_into_the_safe_state_first(self):
        await self.ends_on(signal.SIGTERM)

    async def test_sigint_ends_the_run_into_the_safe_state_first(self):
        await self.ends_on(signal.SIGINT)

    async def test_sighup_ends_the_run_into_the_safe_state_first(self):
        await self.ends_on(signal.SIGHUP)

    async def test_a_board_disconnected_under_a_run_gets_its_safe_state_first(self):
        run_log = await self.start_pump_protocol()
        await self.pravik.call("disconnect", board=self.gen3)
        async def ended():
            return not (await self.pravik.call("protocolStatus"))["running"]
        await wait_for(ended, "the run to end")
        await self.expect_pump_switched_off_after_on()
        summary = json.loads(open(run_log).read().splitlines()[-1])
        self.assertEqual(summary.get("outcome"), "failed", summary)
        self.assertIn("was disconnected", summary.get("message", ""))


if __name__ == "__main__":
    unittest.main()
