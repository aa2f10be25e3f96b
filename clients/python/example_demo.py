#!/usr/bin/env python3
"""Against the demo (bash scripts/demo --api 8765): switches the generation-3 board's flow sensor
on, runs its first pump at 120 V and prints the flow for ten seconds, then stops the pump.

    /usr/bin/python3 clients/python/example_demo.py [PORT]
"""

import asyncio
import sys
import time

from pravik_remote import Pravik

SECONDS = 10


async def print_readings(subscription):
    async for batch in subscription:
        for stamp, value in batch["readings"]:
            clock = time.strftime("%H:%M:%S", time.localtime(stamp))
            print(f"{clock}.{int(stamp % 1 * 1000):03d}  {value:10.2f}", flush=True)


async def identified_gen3_board(pravik, timeout=15):
    """The first identified generation-3 board; a board that was just connected may still be
    identifying, so this waits for one a little while."""
    deadline = time.monotonic() + timeout
    while True:
        boards = await pravik.call("listBoards")
        chip = next((b for b in boards if b["generation"] == 3 and b["identified"]), None)
        if chip is not None or time.monotonic() > deadline:
            return chip
        await asyncio.sleep(0.2)


async def main(port):
    async with Pravik(port=port) as pravik:
        chip = await identified_gen3_board(pravik)
        if chip is None:
            sys.exit("No identified generation-3 board is connected.")
        # The port names the board even when another one shares its name.
        board = chip["port"]
        print(f"Using {chip['name']} on {board}")

        await pravik.call("switchSensor", board=board, location="", sensor="LiquidFlowRate",
                          on=True)
        await pravik.call("setPumpVoltage", board=board, location="P1", volts=120)
        await pravik.call("switchPump", board=board, location="P1", on=True)
        try:
            async with await pravik.subscribe(board, "LiquidFlowRate", location="",
                                              max_rate=2) as flow:
                print(f"Flow at the base board for {SECONDS} s:")
                try:
                    await asyncio.wait_for(print_readings(flow), SECONDS)
                except asyncio.TimeoutError:
                    pass
        finally:
            await pravik.call("switchPump", board=board, location="P1", on=False)
            print("Pump P1 stopped.")


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]) if len(sys.argv) > 1 else 8765))
