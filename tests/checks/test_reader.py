"""The checks' reading of the input files (the program's reader in the
core, traced step by step) against the program: tricky parameter files
run through the program, their echoed values and failure places compared
with what the checks make of them."""

import random
import re
import unittest

from support import BINARY, PARAMETERS, TABLE, RunDir, first_records

from irradsim.checks import condition, read_parameters, read_records
from irradsim.formats.report import parse_report

REFLECTANCE = "0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1"
ATMOSPHERE = "0.1 1.2 0.3 1.5 30 1000 100 3"


def parameters(*lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# Parameter files that the program reads, in many shapes.
READ = [
    ("commas and blanks", parameters(
        "2,1,1", "0.1 , 1.2,0.3 ,1.5, 30 1000 100 3", REFLECTANCE, "20 24")),
    ("tabs", parameters("2\t1\t1", ATMOSPHERE.replace(" ", "\t"),
                        REFLECTANCE, "20\t24")),
    ("extra values", parameters("2 1 1 9 9", ATMOSPHERE + " 7",
                                REFLECTANCE + " 5.5", "20 24 99")),
    ("a step over two lines", parameters(
        "2 1 1", ATMOSPHERE, " ".join(REFLECTANCE.split()[:6]),
        " ".join(REFLECTANCE.split()[6:]), "20 24")),
    ("a short first line", parameters("2 1", "1.7 1.2 0.3", ATMOSPHERE,
                                      REFLECTANCE, "20 24")),
    ("a slash", parameters("3 2 /", ATMOSPHERE, REFLECTANCE)),
    ("a slash after a value", parameters("3 1 1", "0.1 1.2 0.3 1.5 30 1000 "
                                         "100 3", "0.3 0.1 /", "45 0")),
    ("null values", parameters(",1,1", "0.1,,0.3,1.5,30,1000,,3",
                               REFLECTANCE, ",24")),
    ("repeat counts", parameters("2*3 1", "2*0.25 0.3 1.5 30 1000 2*3",
                                 "6*0.5 6*", "2*40.5")),
    ("repeated nulls", parameters("2 1 2", "3* 1.5 30 1000 100 3",
                                  REFLECTANCE, "20 24", "2*")),
    ("number forms", parameters(
        "2.9 1E0 1.9", "1.5-1 12D-1 .3 15.E-1 3.0e1 1.0e3 100 3",
        REFLECTANCE, "+20 2+1")),
    ("integer from a negative text", parameters(
        "-2.9 1 1", ATMOSPHERE, REFLECTANCE, "20 24")),
    ("empty lines and a comment", parameters(
        "", "2 1 1   the surface, units, positions", "", "  ",
        ATMOSPHERE + " ! day 100", REFLECTANCE, "", "20 24")),
    ("CR line ends, the byte after each dropped",
     b"2 1 1\rX0.1 1.2 0.3 1.5 30 1000 100 3\r5" + REFLECTANCE.encode()
     + b"\r\n20 24\r\n"),
    ("a last line without its line end",
     parameters("2 1 1", ATMOSPHERE, REFLECTANCE) + b"20 24"),
    ("control-Z", parameters("2 1 1", ATMOSPHERE, REFLECTANCE, "20 24")
     + b"\x1a30 30\r\n"),
    ("long digits", parameters(
        "2 1 1", "0.100000000000000000000000000 1.2 0.3 1.5 30 1000 "
        "000000000000000000000000000100 3", REFLECTANCE, "20 24")),
]

# Parameter files on which the program's reader ends the run.
FAILING = [
    ("LF line ends", parameters("2 1 1", ATMOSPHERE).replace(b"\r\n", b"\n")),
    ("a letter in a number", parameters("2 1 1", "0.1 1.2Q 0.3")),
    ("a second point", parameters("2 1 1", "0.1 1.2.3")),
    ("a lone sign", parameters("2 1 1", "0.1 - 0.3")),
    ("an exponent alone", parameters("2 1 1", "E5")),
    ("zero repeat count", parameters("2 1 1", "0.1 0*4")),
    ("integer out of range", parameters("2 1 2147483648")),
    ("integer out of range by exponent", parameters("2 1 1e10")),
    ("31 digits", parameters("2 1 1", "1" * 31)),
    ("a sign and 30 digits", parameters("2 1 1", "-" + "1" * 30)),
    ("the file ends in a step", parameters("2 1 1", ATMOSPHERE, "0.3 0.1")),
    ("too few positions", parameters("2 1 2", ATMOSPHERE, REFLECTANCE,
                                     "20 24")),
    ("control-Z inside a step", parameters("2 1 1", "0.1 1.2") + b"\x1a"
     + parameters("0.3 1.5 30 1000 100 3")),
    ("a byte-order mark", b"\xef\xbb\xbf" + parameters("2 1 1")),
    ("a semicolon", parameters("2;1;1")),
]


def failure_place(stdout):
    """(file, record, position) of the program's failure report; the
    report of some conditions (integer out of range) gives no record."""
    text = re.sub(r"\s+", " ", stdout)
    file = re.search(r"FILE=([^,]+),", text).group(1)
    match = re.search(r"RECORD=(\d+), POSITION=(\d+)", text)
    if not match:
        return file, None, None
    return file, int(match.group(1)), int(match.group(2))


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class AgainstTheProgram(unittest.TestCase):

    def run_program(self, data):
        run = RunDir(self, {"IRRADSIM_TAPE1.txt": data,
                            "IRRADSIM_TAPE2.txt": TABLE})
        status, stdout = run.run_program()
        return status, stdout, run

    def test_values_read(self):
        for name, data in READ:
            with self.subTest(name):
                params, _ = read_parameters("IRRADSIM_TAPE1.txt", data)
                self.assertTrue(params.complete)
                status, stdout, run = self.run_program(data)
                self.assertEqual(status, 0, stdout)
                report = parse_report(run.read("IRRADSIM_OUTPUT.txt"))
                v = params.values
                for item in ("NUNITS", "NUMSPT", "NDAY"):
                    self.assertEqual(report.fields[item].value, v[item], item)
                for item, decimals in (("TAU5", 2), ("ALPHA", 2), ("W", 2),
                                       ("O3", 3)):
                    self.assertEqual(report.fields[item].text.strip(),
                                     "%.*f" % (decimals, v[item]), item)
                for k in range(1, 7):
                    for label, item in (("W%d", "RFWAV%d"), ("R%d",
                                                             "RFVAL%d")):
                        self.assertEqual(
                            report.fields[label % k].text.strip(),
                            "%.2f" % v[item % k], item % k)
                zeniths = [p.fields["Z"].text.strip()
                           for p in report.positions]
                self.assertEqual(zeniths, ["%.2f" % z for _, z, _ in
                                           params.positions])
                for position in report.positions:
                    self.assertEqual(len(position.lines), v["NSPEC"])

    def test_failure_places(self):
        for name, data in FAILING:
            with self.subTest(name):
                params, _ = read_parameters("IRRADSIM_TAPE1.txt", data)
                self.assertIsNotNone(params.failure)
                status, stdout, _ = self.run_program(data)
                self.assertEqual(status, 4, stdout)
                file, record, position = failure_place(stdout)
                self.assertEqual(file, "IRRADSIM_TAPE1.txt")
                if record is not None:
                    self.assertEqual((record, position),
                                     (params.failure.record,
                                      params.failure.position))
                else:
                    self.assertEqual(condition(params.failure)[0],
                                     "integer out of range")


def mutated(data, rng, alphabet=b"0123456789 ,/*.-+eEd\t\x1aQ"):
    """`data` with up to three bytes changed, removed or inserted (line
    ends kept)."""
    buf = bytearray(data)
    for _ in range(rng.randint(0, 3)):
        k = rng.randrange(len(buf))
        if buf[k] in b"\r\n":
            continue
        op = rng.random()
        if op < 0.4:
            buf[k] = rng.choice(alphabet)
        elif op < 0.7:
            del buf[k]
        else:
            buf.insert(k, rng.choice(alphabet))
    return bytes(buf)


def predicted_failure(parameters, table):
    """Whether the program's run fails, from the reader alone: a failing
    parameter step, or (when positions and records are read) a failing
    table record, too few records, or a wavelength below 0 or -0."""
    params, _ = read_parameters("IRRADSIM_TAPE1.txt", parameters)
    if params.failure is not None:
        return True
    nspec = params.values["NSPEC"]
    if params.values["NUMSPT"] < 1 or nspec < 1:
        return False
    read, findings = read_records("IRRADSIM_TAPE2.txt", table, nspec)
    used = read.records[:nspec]
    return any(f.kind == "read-failure" and f.level == "error"
               for f in findings) or nspec > len(read.records) or any(
        r[1] < 0 or str(r[1]) == "-0.0" for r in used)


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class RandomMutations(unittest.TestCase):
    """Mutated copies of the example (12 records): the reader predicts
    whether the program fails, and where in the parameter file."""

    def test_failures_predicted(self):
        rng = random.Random(5)
        parameters = PARAMETERS.replace(b" 300\r\n", b" 12\r\n", 1)
        table = first_records(12)
        for i in range(150):
            p, t = mutated(parameters, rng), mutated(table, rng)
            run = RunDir(self, {"IRRADSIM_TAPE1.txt": p,
                                "IRRADSIM_TAPE2.txt": t})
            status, stdout = run.run_program()
            with self.subTest(i, parameters=p, table=t):
                self.assertEqual(status == 4, predicted_failure(p, t), stdout)
                params, _ = read_parameters("IRRADSIM_TAPE1.txt", p)
                if params.failure is not None and "RECORD=" in stdout:
                    self.assertEqual(failure_place(stdout)[1:], (
                        params.failure.record, params.failure.position))


if __name__ == "__main__":
    unittest.main()
