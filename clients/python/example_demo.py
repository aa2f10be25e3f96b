#!/usr/bin/env python3
"""Against the demo (bash scripts/demo --api 8765): switches the generation-3 board's flow sensor
on, runs its first pump at 120 V and prints the flow for ten seconds, then stops the pump.

    /usr/bin/python3 clients/python/example_demo.py [PORT]
"""

import sys
import time

from pravik_remote import Client

SECONDS = 10


def generation3_board(pravik, timeout=15):
    """The first generation-3 board. The demo opens its boards one after another as it starts,
    so one may not be listed yet, or still be identifying: connect returns a listed board once
    it has."""
    deadline = time.monotonic() + timeout
    while True:
        for board in pravik.list_boards():
            if board["generation"] in (3, None):
                board = pravik.connect(board["port"])
                if board["generation"] == 3:
                    return board
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def main(port):
    with Client(port) as pravik:
        chip = generation3_board(pravik)
        if chip is None:
            sys.exit("No generation-3 board is connected.")
        # The port names the board even when another one shares its name.
        board = chip["port"]
        print(f"Using {chip['name']} on {board}")

        pravik.switch_sensor(board, "", "LiquidFlowRate")
        pravik.set_pump_voltage(board, location="P1", volts=120)
        pravik.switch_pump(board, location="P1", on=True)
        try:
            with pravik.subscribe(board, "LiquidFlowRate", location="", max_rate=2,
                                  timeout=5) as flow:
                print(f"{flow.label} for {SECONDS} s, in {flow.unit}:")
                end = time.monotonic() + SECONDS
                for batch in flow:
                    for stamp, value in batch["readings"]:
                        clock = time.strftime("%H:%M:%S", time.localtime(stamp))
                        print(f"{clock}.{int(stamp % 1 * 1000):03d}  {value:10.2f}", flush=True)
                    if time.monotonic() >= end:
                        break
        finally:
            pravik.switch_pump(board, location="P1", on=False)
            print("Pump P1 stopped.")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 8765)
