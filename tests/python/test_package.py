"""The client installs as a package without network, from the system's setuptools, and is
imported from where it was installed rather than from the source tree."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]


class PackageTest(unittest.TestCase):
    def test_it_installs_without_network_and_imports_from_the_installation(self):
        folder = Path(tempfile.mkdtemp(prefix="pravik-package-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        # The source tree is copied: a build writes its metadata beside the sources.
        source = folder / "source"
        shutil.copytree(SOURCE / "clients" / "python", source,
                        ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
        env = folder / "env"
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages",
                        "--without-pip", str(env)], check=True)
        python = env / "bin" / "python"
        # No index, no build isolation: nothing is fetched; the system's pip and setuptools do
        # it all. The environment keeps this test's own module path out.
        clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        installed = subprocess.run(
            [str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation",
             "--no-cache-dir", "--disable-pip-version-check", "--quiet", str(source)],
            env=clean, capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

        probe = ("import pravik_remote, sys; "
                 "print(pravik_remote.__file__); print(pravik_remote.__version__); "
                 "print(all(hasattr(pravik_remote.Client, m) for m in "
                 "('connect', 'wait_until', 'collect', 'set_limit')))")
        shown = subprocess.run([str(python), "-c", probe], env=clean, cwd=folder,
                               capture_output=True, text=True, check=True).stdout.split()
        self.assertTrue(shown[0].startswith(str(env)), shown[0])
        # One version for the program and its client.
        project = re.search(r"project\(\w+ VERSION ([\d.]+)",
                            (SOURCE / "CMakeLists.txt").read_text()).group(1)
        self.assertEqual(shown[1:], [project, "True"])


if __name__ == "__main__":
    unittest.main()
