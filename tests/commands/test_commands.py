"""The commands run by Debian's Python whatever python3 PATH finds first,
and the installed tree finds its package and its program."""

import os
import subprocess
import unittest

from support import (BATCH, BINARY, CASE, REPO, REPORT, TempDir,
                     run_command, small_table)

from irradsim import __version__


def path_with_a_bare_python(tmp):
    """PATH with a python3 first that has none of the packages (as a pyenv
    shim may be): a script that fails whatever it is asked."""
    directory = tmp.join("shims")
    os.makedirs(directory)
    fake = os.path.join(directory, "python3")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\necho 'No module named numpy' >&2\nexit 1\n")
    os.chmod(fake, 0o755)
    return directory + os.pathsep + os.environ.get("PATH", "")


class Commands(unittest.TestCase):

    def test_version_and_help(self):
        for command in (BATCH, REPORT):
            with self.subTest(command=os.path.basename(command)):
                result = run_command(command, "--version")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.split()[-1], __version__)
                result = run_command(command, "--help")
                self.assertEqual(result.returncode, 0)
                self.assertIn("usage:", result.stdout)

    @unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
    def test_with_a_bare_python_first_on_path(self):
        tmp = TempDir(self)
        small_table(tmp)
        shims = path_with_a_bare_python(tmp).split(os.pathsep)[0]
        env = dict(os.environ, PATH=shims + os.pathsep + "/usr/bin:/bin")
        case = tmp.write("case.toml", CASE)
        # no program on PATH: the runs computed in the process, the dataset
        # written, then a plot
        result = run_command(BATCH, "run", case, "-o", tmp.join("a.nc"),
                             env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = os.path.join(REPO, "tests", "report_companion", "fixtures",
                              "energy_normal.txt")
        result = run_command(REPORT, "plot", report, "-o", tmp.join("a.png"),
                             env=env)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_plot_of_a_batch_dataset(self):
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        result = run_command(BATCH, "run", case, "-o", tmp.join("day.nc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run_command(REPORT, "plot", tmp.join("day.nc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(tmp.join("day.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # the overview: map, totals and spectra
        result = run_command(BATCH, "plot", tmp.join("day.nc"), "-o",
                             tmp.join("overview.svg"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(tmp.join("overview.svg")) as f:
            self.assertIn("<svg", f.read(2000))
        # a NetCDF file of something else is named, not drawn
        import xarray as xr
        xr.Dataset({"t": (("x",), [1.0])}).to_netcdf(tmp.join("other.nc"))
        for command in (REPORT, BATCH):
            result = run_command(command, "plot", tmp.join("other.nc"))
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("not a dataset of irradsim-batch", result.stderr)
            self.assertFalse(os.path.exists(tmp.join("other.png")))

    def test_plan_before_the_work(self):
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        result = run_command(BATCH, "run", case, "--plan")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 times (3 in daylight), 1 run, 60 spectral lines; "
                      "the dataset about", result.stdout)
        self.assertEqual(sorted(os.listdir(tmp.path)),
                         ["case.toml", "table.txt"])
        # an output that does not fit its file system: refused, no work
        from irradsim.commands import batch as command
        real = command._free_bytes
        self.addCleanup(setattr, command, "_free_bytes", real)
        command._free_bytes = lambda output: 1000
        status = command.main(["run", case, "-o", tmp.join("out.nc"),
                               "--no-progress"])
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(tmp.join("out.nc")))
        self.assertEqual(command.main(["run", case, "--plan",
                                       "-o", tmp.join("out.nc")]), 1)

    def test_a_python_without_a_package_gets_a_hint(self):
        # xarray made missing in Debian's Python itself
        code = ("import sys; sys.path.insert(0, %r); sys.modules['xarray'] "
                "= None; from irradsim.commands import launch; "
                "sys.exit(launch('batch', ['run', 'case.toml', '-o', "
                "'a.nc']))" % os.path.join(REPO, "python"))
        tmp = TempDir(self)
        small_table(tmp)
        tmp.write("case.toml", CASE)
        result = subprocess.run(["/usr/bin/python3", "-c", code],
                                cwd=tmp.path, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stderr.strip(), "irradsim-batch: "
                         "/usr/bin/python3 has no module xarray: install "
                         "Debian's python3-xarray (sudo apt-get install "
                         "python3-xarray), or run the command with "
                         "/usr/bin/python3")
        self.assertEqual(sorted(os.listdir(tmp.path)),
                         ["case.toml", "table.txt"])

    @unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
    def test_installed_tree(self):
        # Installed as a user would, into ~/.local (a home of the test's
        # own): Debian's Python imports the package with no path edit, and
        # the commands and the package use the installed core and its
        # catalogue, not the build's.
        build = os.path.dirname(BINARY)
        if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
            self.skipTest("the program is not in a CMake build directory")
        tmp = TempDir(self)
        home = tmp.join("home")
        prefix = os.path.join(home, ".local")
        env = dict(os.environ, HOME=home, PATH=path_with_a_bare_python(tmp))
        env.pop("IRRADSIM_CORE_DIR", None)
        env.pop("PYTHONPATH", None)
        done = subprocess.run(["cmake", "--install", build, "--prefix",
                               prefix], capture_output=True, text=True,
                              timeout=120, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        result = run_command(os.path.join(prefix, "bin", "irradsim-batch"),
                             "run", case, "-o", tmp.join("a.nc"), env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        code = ("import irradsim, irradsim.core as c; print(c.load()"
                ".__file__); print(irradsim.run(%r, progress=False)"
                ".sizes['time'])" % case)
        result = subprocess.run(["/usr/bin/python3", "-c", code], cwd="/",
                                env=env, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        core_file, times = result.stdout.split()
        self.assertTrue(core_file.startswith(prefix), core_file)
        self.assertEqual(times, "4")      # 10:00 to 22:00 by 3 h


if __name__ == "__main__":
    unittest.main()
