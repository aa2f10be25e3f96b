"""The remote interface through the Python client, against the real program and simulated boards.

One program (with a simulated generation-2 and generation-3 board) serves the whole module; each
test that changes what boards are connected puts it back before it ends.
"""

import asyncio
import json
import unittest

import websockets

from pravik_remote import ConditionTimeout, Pravik, RemoteError
from program import Program, wait_for

program = None


def setUpModule():
    global program
    program = Program()


def tearDownModule():
    # A program that crashed under a test (or a sanitizer's report) fails the run.
    report = program.stop() if program is not None else None
    if report is not None:
        raise RuntimeError(f"the program ended during the tests:\n{report[-4000:]}")


class RemoteTest(unittest.IsolatedAsyncioTestCase):
    def client(self, **options):
        return Pravik(program.port, **options)

    async def asyncSetUp(self):
        self.pravik = self.client()
        await self.pravik.open()
        self.addAsyncCleanup(self.pravik.close)
        self.gen2 = program.ports["gen2"]
        self.gen3 = program.ports["gen3"]
        await self.board(self.gen2, lambda b: b["identified"])
        await self.board(self.gen3, lambda b: b["identified"])

    async def board(self, port, condition=lambda b: True, what="the board"):
        """Waits until listBoards lists the board at port and condition holds; returns it."""
        async def found():
            for entry in await self.pravik.call("listBoards"):
                if entry["port"] == port and condition(entry):
                    return entry
            return None
        return await wait_for(found, f"{what} at {port}")

    async def raw(self, **options):
        socket = await websockets.connect(f"ws://127.0.0.1:{program.port}", **options)
        self.addAsyncCleanup(socket.close)
        return socket

    @staticmethod
    async def exchange(socket, message):
        await socket.send(message if isinstance(message, str) else json.dumps(message))
        return json.loads(await asyncio.wait_for(socket.recv(), 20))


class BoardsTest(RemoteTest):
    async def test_list_boards_describes_both_generations(self):
        boards = {b["port"]: b for b in await self.pravik.call("listBoards")}
        self.assertEqual(set(boards), {self.gen2, self.gen3})
        self.assertEqual(boards[self.gen2]["generation"], 2)
        self.assertEqual(boards[self.gen2]["inventory"]["pumpChannels"], [1, 2, 3, 4, 5, 6])
        chip = boards[self.gen3]
        self.assertEqual(chip["generation"], 3)
        self.assertIn("P1", chip["inventory"]["pumps"])
        self.assertIn({"location": "", "sensors": ["LiquidFlowRate", "Pressure"]},
                      chip["inventory"]["sensors"])
        # Every series with its unit and the label the window gives it.
        self.assertIn({"location": "SC12", "sensor": "Pressure", "unit": "mbar",
                       "label": "SC12 · Pressure"}, chip["inventory"]["series"])
        self.assertEqual(len(chip["inventory"]["series"]),
                         sum(len(c["sensors"]) for c in chip["inventory"]["sensors"]))
        self.assertIn({"location": "", "sensor": "LiquidFlowRate", "unit": "µl/min",
                       "label": "Liquid Flow Rate"}, boards[self.gen2]["inventory"]["series"])
        # A board is found by its name and its ID as well as its port.
        for key in (chip["name"], chip["id"]):
            self.assertIsNone(await self.pravik.call("latest", board=key, location="SC12",
                                                     sensor="Pressure"))

    async def test_operations_of_each_generation_reach_the_stored_state(self):
        await self.pravik.call("setPumpVoltage", board=self.gen3, location="P2", volts=77)
        await self.pravik.call("switchPump", board=self.gen3, location="P2", on=True)
        pump = lambda b: b["state"]["pumps"].get("P2", {})
        chip = await self.board(self.gen3, lambda b: pump(b).get("on"), "pump P2 on")
        self.assertEqual(pump(chip)["voltage"], 77)
        await self.pravik.call("switchPump", board=self.gen3, location="P2", on=False)
        await self.board(self.gen3, lambda b: not pump(b)["on"], "pump P2 off")

        await self.pravik.call("setPumpAmplitude", board=self.gen2, channel=3, volts=110)
        await self.board(self.gen2, lambda b: (b["state"]["amplitudes"] or [0] * 6)[2] == 110,
                         "amplitude 110 V on channel 3")

    async def test_refused_operations_name_what_was_wrong(self):
        cases = [
            ("setPumpVoltage", dict(board=self.gen3, location="P1", volts=300), -32602, "300"),
            ("switchPump", dict(board=self.gen3, location="SC2P", on=True), -32011, "SC2P"),
            ("switchPump", dict(board="rig", channel=1, on=True), -32010, 'no board named "rig"'),
            ("switchPump", dict(board=self.gen2, channel=1, on=True, colour="red"), -32602,
             "colour"),
            ("latest", dict(board=self.gen2, location="SC11", sensor="Pressure"), -32602,
             "a generation-2 board has no places"),
            ("noSuchMethod", {}, -32601, "noSuchMethod"),
        ]
        for method, params, code, fragment in cases:
            with self.subTest(method=method, params=params):
                with self.assertRaises(RemoteError) as raised:
                    await self.pravik.call(method, **params)
                self.assertEqual(raised.exception.code, code)
                self.assertIn(fragment, raised.exception.message)

    async def test_sensor_readings_arrive_as_latest_and_through_a_subscription(self):
        series = dict(location="SC12", sensor="Pressure")
        await self.pravik.call("switchSensor", board=self.gen3, on=True, **series)
        self.addAsyncCleanup(self.pravik.call, "switchSensor", board=self.gen3, on=False,
                             **series)
        chip = await self.board(self.gen3, lambda b: b["state"]["sensorsOn"], "a sensor on")
        self.assertIn({"location": "SC12", "sensor": "Pressure"}, chip["state"]["sensorsOn"])
        latest = await wait_for(lambda: self.pravik.call("latest", board=self.gen3, **series),
                                "a stored reading")
        self.assertGreater(latest["time"], 1.7e9)

        subscription = await self.pravik.subscribe(self.gen3, max_rate=20, **series)
        batches = aiter(subscription)
        batch = await asyncio.wait_for(anext(batches), 20)
        self.assertEqual((batch["board"], batch["location"], batch["sensor"], batch["dropped"]),
                         (self.gen3, "SC12", "Pressure", 0))
        self.assertEqual((batch["unit"], batch["label"]), ("mbar", "SC12 · Pressure"))
        self.assertEqual((subscription.unit, subscription.label), ("mbar", "SC12 · Pressure"))
        self.assertTrue(batch["readings"])
        self.assertTrue(all(len(pair) == 2 and pair[0] > 1.7e9 for pair in batch["readings"]))
        await subscription.close()
        with self.assertRaises(StopAsyncIteration):
            await anext(batches)
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("unsubscribe", subscription=subscription.id)
        self.assertEqual(raised.exception.code, -32602)

    async def test_wait_until_returns_once_the_condition_held_or_raises_on_its_timeout(self):
        await self.pravik.switch_sensor(self.gen3, "", "Pressure")
        self.addAsyncCleanup(self.pravik.switch_sensor, self.gen3, "", "Pressure", on=False)
        met = await self.pravik.wait_until(self.gen3, "", "Pressure", within=[-1e6, 1e6],
                                           hold=0.3, timeout=30)
        self.assertTrue(met["met"])
        self.assertGreaterEqual(met["elapsed"], 0.3)
        self.assertGreaterEqual(met["seen"]["readings"], 1)

        with self.assertRaises(ConditionTimeout) as raised:
            await self.pravik.wait_until(self.gen3, "", "Pressure", above=1e6, timeout=0.3)
        self.assertIsInstance(raised.exception, TimeoutError)
        self.assertFalse(raised.exception.result["met"])
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.wait_until(self.gen3, "SC12", "Pressure", above=1, timeout=1)
        self.assertEqual(raised.exception.code, -32011)
        self.assertIn("switch it on first", raised.exception.message)

    async def test_logging_writes_a_csv_file(self):
        await self.pravik.call("switchSensor", board=self.gen3, location="", sensor="Pressure",
                               on=True)
        self.addAsyncCleanup(self.pravik.call, "switchSensor", board=self.gen3, location="",
                             sensor="Pressure", on=False)
        chip = await self.board(self.gen3)
        started = await self.pravik.call("startLogging", path="remote-run.csv", period=1)
        path = program.storage / "remote-run.csv"
        self.assertEqual(started["path"], str(path))

        def rows():
            lines = path.read_text().splitlines() if path.exists() else []
            return [line.split(";") for line in lines]

        # Rows before the sensor's first reading (its switch may wait behind commands an
        # earlier test queued) say "N/A".
        def data():
            return [row for row in rows() if row[0].isdigit() and row[-1] != "N/A"]

        async def a_data_row():
            return bool(data())
        await wait_for(a_data_row, "a row of readings", timeout=30)
        await self.pravik.call("stopLogging")
        self.assertIn(["Line Number", f"{chip['name']} Base Pressure"], rows())
        self.assertEqual(len(data()[0]), 2)
        float(data()[0][1].replace(",", "."))  # a number, written with a decimal comma
        # An existing file is refused rather than asked about on screen.
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("startLogging", path=str(path), period=1)
        self.assertEqual(raised.exception.code, -32011)

    async def test_protocol_is_checked_run_paused_and_aborted_into_the_safe_state(self):
        chip = await self.board(self.gen3)
        protocol = {
            "format": 1,
            "name": "Remote test",
            "boards": {"chip": {"id": chip["id"], "generation": 3}},
            "steps": [
                {"step": "set", "operation": "switchPump", "location": "P1", "on": True},
                {"step": "wait", "duration": 600},
            ],
        }
        path = program.folder / "remote-test.json"
        path.write_text(json.dumps(protocol))

        check = await self.pravik.call("checkProtocol", path=str(path))
        self.assertEqual((check["ok"], check["errors"], check["problems"]), (True, [], []))
        self.assertAlmostEqual(check["total"], 600, delta=1)
        broken = dict(protocol, steps=[{"step": "wait"}])
        check = await self.pravik.call("checkProtocol", text=json.dumps(broken))
        self.assertFalse(check["ok"])
        self.assertTrue(check["errors"])

        started = await self.pravik.call("runProtocol", path=str(path))
        self.addAsyncCleanup(self.stop_protocol)
        self.assertTrue(started["runLog"])
        await self.board(self.gen3, lambda b: b["state"]["pumps"].get("P1", {}).get("on"),
                         "the protocol's pump on")
        status = await self.pravik.call("protocolStatus")
        self.assertTrue(status["running"])
        self.assertEqual(status["step"], "2")
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("runProtocol", path=str(path))
        self.assertIn("running already", raised.exception.message)

        await self.pravik.call("pauseProtocol")
        self.assertTrue((await self.pravik.call("protocolStatus"))["paused"])
        await self.pravik.call("resumeProtocol")
        await self.pravik.call("abortProtocol")
        await self.board(self.gen3, lambda b: not b["state"]["pumps"]["P1"]["on"],
                         "the safe state's pump off")
        async def ended():
            return not (await self.pravik.call("protocolStatus"))["running"]
        await wait_for(ended, "the run to end")
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("abortProtocol")
        self.assertEqual((raised.exception.code, raised.exception.message),
                         (-32011, "no protocol is running"))

    async def stop_protocol(self):
        if (await self.pravik.call("protocolStatus"))["running"]:
            await self.pravik.call("abortProtocol")

    async def test_a_board_is_disconnected_offered_and_connected_again(self):
        await self.pravik.call("disconnect", board=self.gen2)
        self.addAsyncCleanup(self.connected_again, self.gen2)
        boards = await self.pravik.call("listBoards")
        self.assertEqual([b["port"] for b in boards], [self.gen3])

        async def offered():
            return any(p["port"] == self.gen2 for p in await self.pravik.call("listPorts"))
        await wait_for(offered, "the free simulated port offered")

        # It answers once the board identified, with the board as listBoards describes it.
        board = await self.pravik.connect(self.gen2, wait=True, timeout=60)
        self.assertEqual((board["port"], board["identified"], board["generation"]),
                         (self.gen2, True, 2))
        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("connect", port=str(program.folder / "no-such-port"))
        self.assertEqual(raised.exception.code, -32013)

    async def test_every_name_the_interface_gives_is_taken_back(self):
        call = self.pravik.call
        # Something stored of every kind of state, so that each kind of name is given.
        await call("setPumpVoltage", board=self.gen3, location="P2", volts=50)
        await call("configureSocket", board=self.gen3, location="SW11", type="bistable")
        await call("setControlType", board=self.gen3, location="", type="lowFlow")
        await call("switchSensor", board=self.gen3, location="SC11", sensor="LiquidFlowRate",
                   on=False)
        await call("setValveType", board=self.gen2, type="monostable")
        await call("chooseFlowControlType", board=self.gen2, type="lowFlow")
        # The type starts its sensor; the tests after this one expect it off.
        self.addAsyncCleanup(call, "switchSensor", board=self.gen2, sensor="LiquidFlowRate",
                             on=False)
        await call("setPumpSignalShape", board=self.gen2, group=1, shape="rect")
        await call("switchSensor", board=self.gen2, sensor="VOC", on=False)
        for board, location in ((self.gen2, ""), (self.gen3, "SC12")):
            await call("setLimit", board=board, location=location, sensor="Pressure", upper=1e6)
        boards = {b["port"]: b for b in await call("listBoards")}
        gen2, gen3 = boards[self.gen2]["state"], boards[self.gen3]["state"]
        self.assertEqual(gen2["valveType"], "monostable")

        # What each given name is passed back to, with the members it came with.
        cases = []
        for b in boards.values():
            for key in ("port", "portName", "name", "id"):
                cases.append((f"board {key}", "listBoards", None, dict(board=b[key])))
            for series in b["inventory"]["series"]:
                cases.append(("series", "latest", b["port"],
                              dict(location=series["location"], sensor=series["sensor"])))
        for location in boards[self.gen3]["inventory"]["pumps"]:
            cases.append(("pump", "switchPump", self.gen3, dict(location=location, on=False)))
        for location in boards[self.gen3]["inventory"]["controls"]:
            cases.append(("control", "switchControl", self.gen3,
                          dict(location=location, on=False)))
        for location, socket in gen3["valveSockets"].items():
            cases.append(("socket type", "configureSocket", self.gen3,
                          dict(location=location, type=socket["type"])))
        for location, control in gen3["controls"].items():
            cases.append(("control type", "setControlType", self.gen3,
                          dict(location=location, type=control["type"])))
        for channel in boards[self.gen2]["inventory"]["pumpChannels"]:
            cases.append(("channel", "switchPump", self.gen2, dict(channel=channel, on=False)))
        cases.append(("shape", "setPumpSignalShape", self.gen2,
                      dict(group=1, shape=gen2["shapes"][0])))
        cases.append(("valve type", "setValveType", self.gen2, dict(type=gen2["valveType"])))
        cases.append(("flow control type", "chooseFlowControlType", self.gen2,
                      dict(type=gen2["flowControlType"])))
        for sensor in gen2["sensorsOn"]:
            cases.append(("sensor on", "switchSensor", self.gen2, dict(sensor=sensor, on=True)))
        for entry in gen3["sensorsOn"]:
            cases.append(("sensor on", "switchSensor", self.gen3, dict(entry, on=True)))
        for limit in await call("listLimits"):
            series = {k: limit[k] for k in ("board", "location", "sensor")}
            cases.append(("limit", "setLimit", None, limit))
            cases.append(("limit", "removeLimit", None, series))
        self.assertGreater(len(cases), 40)
        for what, method, board, params in cases:
            if method == "listBoards":
                # A board named any way listBoards names it is found.
                method, params = "latest", dict(params, location="", sensor="Pressure")
            with self.subTest(what=what, method=method, params=params):
                if board is not None:
                    params = dict(params, board=board)
                await call(method, **params)
        self.assertEqual(await call("listLimits"), [])

    async def connected_again(self, port):
        """Puts a board that a failed test left disconnected back for the tests after it."""
        if all(b["port"] != port for b in await self.pravik.call("listBoards")):
            await self.pravik.call("connect", port=port)


class SetUpTest(RemoteTest):
    async def test_a_limit_raises_an_alarm_that_is_listed_and_acknowledged(self):
        series = dict(location="", sensor="Pressure")
        await self.pravik.call("switchSensor", board=self.gen3, on=True, **series)
        self.addAsyncCleanup(self.pravik.call, "switchSensor", board=self.gen3, on=False,
                             **series)
        latest = await wait_for(lambda: self.pravik.call("latest", board=self.gen3, **series),
                                "a stored reading")
        # An upper bound far below what the board reads: its next reading crosses it.
        limit = await self.pravik.call("setLimit", board=self.gen3, upper=latest["value"] - 1000,
                                       action="notify", **series)
        self.addAsyncCleanup(self.pravik.call, "removeLimit", board=self.gen3, **series)
        self.assertIn(limit, await self.pravik.call("listLimits"))

        alarms = await wait_for(lambda: self.pravik.call("listAlarms"), "an alarm")
        alarm = alarms[0]
        self.assertEqual((alarm["kind"], alarm["port"], alarm["sensor"], alarm["bound"]),
                         ("limit", self.gen3, "Pressure", "upper"))
        self.assertGreater(alarm["value"], alarm["limit"])
        answer = await self.pravik.call("acknowledgeAlarm", all=True)
        self.assertGreaterEqual(answer["acknowledged"], 1)
        self.assertEqual(await self.pravik.call("listAlarms"), [])

        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("setLimit", board=self.gen3, upper=1, hold=-1, **series)
        self.assertIn('"hold"', raised.exception.message)

    async def test_a_saved_session_loads_back_its_settings(self):
        pump = lambda b: b["state"]["pumps"].get("P2", {})
        await self.pravik.call("setPumpVoltage", board=self.gen3, location="P2", volts=66)
        await self.board(self.gen3, lambda b: pump(b).get("voltage") == 66, "P2 at 66 V")
        saved = await self.pravik.call("saveSession", path="remote-session.json")
        self.assertEqual(saved["path"], str(program.storage / "remote-session.json"))

        await self.pravik.call("setPumpVoltage", board=self.gen3, location="P2", volts=99)
        await self.board(self.gen3, lambda b: pump(b).get("voltage") == 99, "P2 at 99 V")
        loaded = await asyncio.wait_for(
            self.pravik.call("loadSession", path="remote-session.json"), 60)
        self.assertIn("Session loaded", loaded["message"])
        await self.board(self.gen3, lambda b: b["identified"] and pump(b).get("voltage") == 66,
                         "P2 back at 66 V")

        with self.assertRaises(RemoteError) as raised:
            await self.pravik.call("loadSession", path="no-such-session.json")
        self.assertEqual(raised.exception.code, -32013)


class GuardsTest(RemoteTest):
    async def test_requests_before_or_with_a_wrong_token_are_refused(self):
        socket = await self.raw()
        answer = await self.exchange(socket, {"jsonrpc": "2.0", "id": 1, "method": "listBoards"})
        self.assertEqual(answer["error"]["code"], -32001)

        with self.assertRaises(RemoteError) as raised:
            await self.client(token="0" * 64).open()
        self.assertEqual((raised.exception.code, raised.exception.message),
                         (-32001, "wrong token"))

    async def test_a_browser_origin_is_refused_at_the_handshake(self):
        with self.assertRaises(websockets.InvalidHandshake):
            await websockets.connect(f"ws://127.0.0.1:{program.port}",
                                     origin="http://evil.example")

    async def test_bad_messages_are_answered_and_the_connection_keeps_serving(self):
        socket = await self.raw()
        answer = await self.exchange(
            socket, {"jsonrpc": "2.0", "id": 1, "method": "authenticate",
                     "params": {"token": program.token}})
        self.assertIs(answer["result"], True)
        oversize = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "listBoards",
                               "params": {"pad": "x" * (2**20 + 16)}})
        cases = [("not JSON", '{"jsonrpc": "2.0", "id": 3, "method": ', -32700),
                 ("over 1 MiB", oversize, -32600),
                 ("a batch", json.dumps([{"jsonrpc": "2.0", "id": 4, "method": "listBoards"}]),
                  -32600)]
        for what, message, code in cases:
            with self.subTest(what):
                answer = await self.exchange(socket, message)
                self.assertEqual(answer["error"]["code"], code)
                self.assertTrue(answer["error"]["message"])
        answer = await self.exchange(socket, {"jsonrpc": "2.0", "id": 5, "method": "listBoards"})
        self.assertEqual(len(answer["result"]), 2)

    async def test_a_client_gone_mid_subscription_leaves_the_program_serving(self):
        series = dict(location="", sensor="LiquidFlowRate")
        await self.pravik.call("switchSensor", board=self.gen3, on=True, **series)
        self.addAsyncCleanup(self.pravik.call, "switchSensor", board=self.gen3, on=False,
                             **series)
        leaving = self.client()
        await leaving.open()
        subscription = await leaving.subscribe(self.gen3, max_rate=50, **series)
        await asyncio.wait_for(anext(aiter(subscription)), 20)
        # Gone without a closing handshake, as a killed script goes.
        leaving._socket.transport.abort()
        await asyncio.wait_for(leaving.close(), 20)
        async with asyncio.timeout(20):
            async for _ in subscription:
                pass
        with self.assertRaises(ConnectionError):
            await leaving.call("listBoards")

        other = await self.pravik.subscribe(self.gen3, max_rate=50, **series)
        async with other:
            batch = await asyncio.wait_for(anext(aiter(other)), 20)
        self.assertTrue(batch["readings"])


if __name__ == "__main__":
    unittest.main()
