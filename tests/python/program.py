"""The real program and simulator for the remote-interface tests, each run in a folder of its own.

PRAVIK_BIN and TESSARO_SIM_BIN name the executables (ctest passes the build tree's); the
client module is found through PYTHONPATH.
"""

import asyncio
import ctypes
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from pravik_remote import default_token_path

# Sanitizer builds start far slower than release ones.
STARTUP_TIMEOUT = 60


# Looked up before any child is forked: a child of a threaded process should do little more
# than the call itself before it executes the program.
_prctl = ctypes.CDLL(None, use_errno=True).prctl
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Run in the child before it starts: a test run killed by ctest's timeout takes the
    simulator and the program with it instead of leaving them running."""
    _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _lines(stream):
    """The stream's lines on a queue, so reading them can time out."""
    lines = queue.Queue()

    def pump():
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    return lines


def _next_line(lines, what):
    try:
        line = lines.get(timeout=STARTUP_TIMEOUT)
    except queue.Empty:
        line = None
    if line is None:
        raise RuntimeError(f"{what} printed nothing more")
    return line


class Program:
    """Starts the simulator with a generation-2 and a generation-3 board, then
    ``pravik --api 0`` connected to both, with its own storage, settings and home. This
    process's XDG_DATA_HOME then points at the program's storage."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="pravik-remote-"))
        self.env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "run")):
            path = self.folder / sub
            path.mkdir(mode=0o700)
            self.env[name] = str(path)
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.sim = None
        self.pravik = None
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        # Every command the boards receive, one line each: time, link name and command by tabs.
        self.sim_log = self.folder / "commands.log"
        self.sim = subprocess.Popen(
            [os.environ["TESSARO_SIM_BIN"], "--board", "gen2:4HD", "--board", "gen3",
             "--log", str(self.sim_log)],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            preexec_fn=_die_with_parent)
        sim_lines = _lines(self.sim.stdout)
        # One line a board: its port, a blank, its type; the port may hold blanks.
        self.ports = {}
        for _ in range(2):
            port, kind = _next_line(sim_lines, "the simulator").rsplit(" ", 1)
            self.ports["gen3" if kind.endswith("3") else "gen2"] = port
        command = [os.environ["PRAVIK_BIN"], "--api", "0"]
        for port in self.ports.values():
            command += ["--connect", port]
        self.log = open(self.folder / "pravik.log", "w")
        self.pravik = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                       stderr=self.log, text=True, preexec_fn=_die_with_parent)
        pravik_lines = _lines(self.pravik.stdout)
        prefix = "Remote control listening on ws://127.0.0.1:"
        while True:
            line = _next_line(pravik_lines, "the program")
            if line.startswith(prefix):
                self.port = int(line[len(prefix):])
                break
        # The client finds the token where a user's script would: through XDG_DATA_HOME.
        os.environ["XDG_DATA_HOME"] = self.env["XDG_DATA_HOME"]
        self.token_path = default_token_path()
        self.token = self.token_path.read_text().strip()
        self.storage = self.token_path.parent

    def stop(self):
        """Stops both; returns the program's standard error when it had ended by itself."""
        died = self.pravik is not None and self.pravik.poll() is not None
        report = self.stderr() if died else None
        for process in (self.pravik, self.sim):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process is not None:
                process.stdout.close()
        if self.pravik is not None:
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return report

    def commands_of(self, port):
        """The commands the simulated board at port received so far, oldest first."""
        link = port.rsplit("/", 1)[-1]
        commands = []
        if self.sim_log.exists():
            for line in self.sim_log.read_text(errors="replace").splitlines():
                fields = line.split("\t")
                if len(fields) >= 3 and fields[1] == link:
                    commands.append(fields[2])
        return commands

    def stderr(self):
        return (self.folder / "pravik.log").read_text(errors="replace")


async def wait_for(condition, what, timeout=20):
    """Polls the async ``condition`` until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = await condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        await asyncio.sleep(0.05)
