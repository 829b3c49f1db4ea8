#!/usr/bin/python3
"""Whole-run robustness test of irradsim.

    python3 tests/robustness_test.py --binary build/irradsim [--catalogue build/vorn.eer]

Runs the program many times, each in a fresh directory with standard input
from /dev/null and a time limit, on generated inputs:

  - valid inputs written plainly, and the same inputs written with odd but
    legal syntax (commas, tabs, blank lines, values spread over lines, null
    values, slashes, repeat counts, exponents in every form, unread junk
    after the last value and the last record, no final line end, control-Z
    after the content), which must give byte for byte the same report;
  - inputs with a known failure (a file cut at a record boundary, line feeds
    alone, a negative wavelength, a value out of range, an existing report,
    a missing or read-only input, ...), which must end with the expected
    condition number and keep exactly the report lines written before it;
  - randomly mutated inputs and catalogues (cut, overwritten, random bytes,
    control-Z in the middle, huge numbers, zero and negative counts), which
    must end in one of the defined ways.

Every run must end either with exit status 0, a complete report and
nothing on standard output but the closing pause, or with exit status 4 and
a failure report of at most 255 characters before the closing pause.
Standard error stays empty, the input files and an existing report are
left untouched, no other file appears, and every line of a report ends with
CR LF, has no trailing blank and at most 64 printable characters.

The inputs come from a seeded generator (--seed), so a failure repeats;
--keep DIR keeps the directories of failing runs.  Exits nonzero on any
failure.
"""

import argparse
import concurrent.futures
import fcntl
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

TAPE1 = "IRRADSIM_TAPE1.txt"
TAPE2 = "IRRADSIM_TAPE2.txt"
REPORT = "IRRADSIM_OUTPUT.txt"
CATALOGUE = "vorn.eer"
PAUSE = b"\nProgram completed\nPress Enter to Continue."
MESSAGE_LIMIT = 255
RECORD = 152  # the catalogue's record size, kRecordSize of src/failure/catalogue_format.h

# Condition numbers shown by the fallback message when there is no catalogue.
END_OF_FILE = 94
MISSING_SEPARATOR = 112
INVALID_NUMBER = 113
ZERO_REPEAT = 126
INTEGER_RANGE = 174
CANNOT_OPEN = 137
FILE_EXISTS = 150
FILE_NOT_FOUND = 151
FILE_IN_USE = 160
WRITE_FAILURE = 125
LOGARITHM = 25


# ---------------------------------------------------------------- values

class Num:
    """A decimal value: (-1)^neg * int(digits) * 10^-frac."""

    __slots__ = ("neg", "digits", "frac", "integer")

    def __init__(self, neg, digits, frac, integer=False):
        self.neg = neg and int(digits) != 0
        self.digits = str(int(digits))
        self.frac = frac
        self.integer = integer

    def key(self):
        m, f = int(self.digits), self.frac
        while f > 0 and m % 10 == 0:
            m //= 10
            f -= 1
        return (self.neg and m != 0, m, f)

    def plain(self):
        d = self.digits.rjust(self.frac + 1, "0")
        text = d[:len(d) - self.frac]
        if self.frac:
            text += "." + d[len(d) - self.frac:]
        return ("-" if self.neg else "") + text


def integer(n):
    return Num(n < 0, str(abs(n)), 0, integer=True)


def real(rng, lo, hi, places):
    m = rng.randint(round(lo * 10 ** places), round(hi * 10 ** places))
    return Num(m < 0, str(abs(m)), places)


ZERO_KEY = (False, 0, 0)


# ---------------------------------------------------------------- inputs

class Inputs:
    """The read steps of both files as values, with the run's counts."""

    def __init__(self, isurf, nunits, numspt, params, reflectance, positions, records, nspec):
        self.isurf, self.nunits, self.numspt, self.nspec = isurf, nunits, numspt, nspec
        self.tape1 = [[integer(isurf), integer(nunits), integer(numspt)], params, reflectance] + positions
        self.tape2 = records

    def header_lines(self):
        return (1 if self.isurf in (1, 2, 3) else 0) + 11

    def position_lines(self):
        return 6 + max(self.nspec, 0)

    def expected_lines(self):
        return self.header_lines() + max(self.numspt, 0) * self.position_lines()

    def positions_read(self):
        return max(self.numspt, 0)

    def records_read(self):
        return max(self.nspec, 0) if self.numspt > 0 else 0

    def tape1_nullable(self):
        """Per item: whether a null value leaves the variable at the value given."""
        state = {}
        out = []
        names = [["ISURF", "NUNITS", "NUMSPT"],
                 ["TAU5", "ALPHA", "O3", "W", "TILT", "SPR", "NDAY", "NSPEC"],
                 ["RF%d" % k for k in range(12)]]
        for step, items in enumerate(self.tape1):
            variables = names[step] if step < 3 else ["Z", "AI"]
            flags = []
            for var, value in zip(variables, items):
                flags.append(state.get(var, ZERO_KEY) == value.key())
                state[var] = value.key()
            if step >= 3:  # the surface-mode adjustment
                if self.isurf == 1:
                    state["AI"] = ZERO_KEY
                if self.isurf == 3:
                    state["AI"] = state["Z"]
            out.append(flags)
        return out

    def tape2_nullable(self):
        """Records after the first keep the previous record's values, ETR excepted."""
        out = []
        for r, items in enumerate(self.tape2):
            if r == 0:
                out.append([False] * len(items))
            else:
                out.append([j != 1 and items[j].key() == self.tape2[r - 1][j].key()
                            for j in range(len(items))])
        return out


def generate_inputs(rng, big=False):
    isurf = rng.choice([1, 2, 3, 3, 2, 1, 0, 4, -1])
    nunits = rng.choice([1, 2, 3, 1, 2, 3, 0, 7, -1])
    if big:
        numspt = rng.choice([2, 3])
        nspec = rng.randint(250, 400)
    else:
        numspt = rng.choice([0, 1, 1, 2, 2, 3, -1, -2147483648])
        nspec = rng.choice([0, 1, 2, 3, 3, 4, 5, -3])
    params = [real(rng, 0, 0.6, rng.choice([2, 3])), real(rng, 0, 2.5, 2), real(rng, 0.2, 0.5, 3),
              real(rng, 0, 5, 2), real(rng, 0, 90, rng.choice([0, 1])), real(rng, 600, 1050, rng.choice([0, 1])),
              integer(rng.randint(1, 365)), integer(nspec)]
    if rng.random() < 0.3:  # equal neighbours invite repeat counts
        params[1] = params[0]
        params[6] = Num(False, params[5].digits, 0, integer=True) if params[5].frac == 0 else params[6]
    waves = sorted(rng.sample(range(30, 400), 6))
    reflectance = []
    for w in waves:
        reflectance += [Num(False, str(w), 2), real(rng, 0, 0.5, 2)]
    if rng.random() < 0.3:
        reflectance[3] = reflectance[1]
    positions = []
    for _ in range(max(numspt, 0)):
        z = real(rng, 0, 89, rng.choice([0, 1, 2]))
        ai = real(rng, 0, 89, rng.choice([0, 1]))
        if positions and rng.random() < 0.3:
            z = positions[-1][0]
        positions.append([z, ai])
    records = []
    count = max(nspec, 0) + rng.randint(0, 2)
    wl = rng.randint(280, 400)
    for _ in range(count):
        wl += rng.randint(1, 20 if not big else 8)
        record = [Num(False, str(wl), 3), real(rng, 0, 2200, rng.choice([1, 2])),
                  real(rng, 0, 3, 3), real(rng, 0, 40, 2), real(rng, 0, 1, 3)]
        if records and rng.random() < 0.4:
            for j in (2, 3, 4):
                if rng.random() < 0.5:
                    record[j] = records[-1][j]
        records.append(record)
    return Inputs(isurf, nunits, numspt, params, reflectance, positions, records, nspec)


def plain_file(steps):
    return b"".join((" ".join(v.plain() for v in items) + "\r\n").encode() for items in steps)


# ---------------------------------------------------------------- odd syntax

def junk(rng, n, allow_record_end=False):
    """Bytes that no read step ever looks at (no carriage return or
    control-Z unless whole records are junk)."""
    pool = [b for b in range(256) if allow_record_end or b not in (13, 26)]
    printable = [b for b in pool if 32 <= b < 127]
    return bytes(rng.choice(printable if rng.random() < 0.7 else pool) for _ in range(n))


def spelling(rng, num, single_integer):
    """Another text of the same mantissa digits and scale."""
    core = num.digits
    s = "0" * rng.choice([0, 0, 1, 2]) + core
    if single_integer and rng.random() < 0.25 and int(core) < 10 ** 8:
        # An integer item truncates toward zero.
        text = ("-" if num.neg else "") + s + "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 4)))
        return text
    fprime = rng.choice([num.frac, num.frac, rng.randint(0, len(s))])
    if fprime > len(s):
        s = s.rjust(fprime, "0")
    x = fprime - num.frac
    text = s[:len(s) - fprime]
    if fprime:
        text += "." + s[len(s) - fprime:]
    elif rng.random() < 0.2:
        text += "."
    if text.startswith(".") and rng.random() < 0.5:
        text = "0" + text
    if num.neg:
        text = "-" + text
    elif rng.random() < 0.2:
        text = "+" + text
    if x != 0 or rng.random() < 0.3:
        digits = "0" * rng.choice([0, 0, 1, 2]) + str(abs(x))
        form = rng.random()
        if form < 0.25 and not text.endswith("."):
            text += ("-" if x < 0 else "+") + digits
        elif x == 0 and form < 0.35:
            text += rng.choice("EeDd")
        else:
            text += rng.choice("EeDd") + ("-" if x < 0 else rng.choice(["", "+"])) + digits
    return text


def blanks(rng):
    return rng.choice([" ", " ", "  ", "\t", " \t ", "    "])


def gap(rng):
    """Blanks, or a line end with optional empty and blank lines."""
    r = rng.random()
    if r < 0.55:
        return blanks(rng)
    if r < 0.7:
        return ""
    text = rng.choice(["", " ", "\t"]) + "\r\n"
    for _ in range(rng.choice([0, 0, 1, 2])):
        text += rng.choice(["", "   ", "\t", " \t"]) + "\r\n"
    return text + rng.choice(["", "", " ", "\t"])


def separator(rng, need_comma, need_something):
    comma = need_comma or rng.random() < 0.35
    text = gap(rng) + ("," if comma else "") + gap(rng)
    if need_something and not text:
        text = blanks(rng)
    return text


def odd_step(rng, items, nullable):
    """One read step in odd but legal syntax; ends with its line end.

    Each item after the first may take one comma before it.  A null item
    is an empty place between two commas (the first item's comma is the
    virtual one before the step), so the separators on both sides of a
    single null carry a comma; a repeat count with an asterisk and nothing
    after it stands for several null items at once, and a slash for every
    remaining one."""
    out = []
    if rng.random() < 0.3:
        out.append(rng.choice(["", "  ", "\t"]) + "\r\n" * rng.choice([1, 1, 2]))
    if rng.random() < 0.3:
        out.append(blanks(rng))
    n = len(items)
    i = 0
    last = None  # 'value', 'null' (a single null) or 'group' (a null repetition)
    while i < n:
        run_null = 0
        while i + run_null < n and nullable[i + run_null]:
            run_null += 1
        run_equal = 1
        while i + run_equal < n and items[i + run_equal].key() == items[i].key():
            run_equal += 1
        r = rng.random()
        if run_null == n - i and rng.random() < 0.25:
            token = "slash"
        elif run_null and r < 0.15:
            token = "null"
        elif run_null and r < 0.3:
            token = "group"
        elif run_equal > 1 and r < 0.7:
            token = "repeat"
        else:
            token = "value"
        if last is not None:
            out.append(separator(rng, last == "null" or token == "null", last != "null"))
        if token == "slash":
            out.append("/" + junk(rng, rng.choice([0, 0, 3, 8])).decode("latin-1"))
            return "".join(out) + "\r\n"
        if token == "null":
            i += 1
        elif token == "group":
            count = rng.randint(1, run_null)
            out.append("%d*" % count)
            i += count
        elif token == "repeat":
            count = rng.randint(2, run_equal)
            out.append("%d*%s" % (count, spelling(rng, items[i], False)))
            i += count
        else:
            prefix = "1*" if rng.random() < 0.05 else ""
            out.append(prefix + spelling(rng, items[i], items[i].integer and not prefix))
            i += 1
        last = "null" if token == "null" else "group" if token == "group" else "value"
    if last == "null":
        out.append(rng.choice(["", " "]) + rng.choice([",", "/"]) + junk(rng, rng.choice([0, 4])).decode("latin-1"))
    elif rng.random() < 0.3:
        out.append(rng.choice([" ", "\t", ",", "/", " , "]) + junk(rng, rng.randint(1, 12)).decode("latin-1"))
    return "".join(out) + "\r\n"


def odd_file(rng, steps, nullable, read_count):
    """The file in odd syntax; steps beyond read_count are never read and
    may be replaced by junk."""
    text = "".join(odd_step(rng, items, flags) for items, flags in zip(steps[:read_count], nullable[:read_count]))
    data = text.encode("latin-1")
    tail = rng.random()
    if read_count < len(steps) and tail < 0.5:
        data += plain_file(steps[read_count:])
    elif tail < 0.7:
        data += junk(rng, rng.randint(0, 300), allow_record_end=True)
    elif tail < 0.8 and data.endswith(b"\r\n"):
        data = data[:-2]  # no final line end
    elif tail < 0.9:
        cut = data[:-2] if rng.random() < 0.5 and data.endswith(b"\r\n") else data
        data = cut + b"\x1a" + junk(rng, rng.randint(0, 40), allow_record_end=True)
    return data


# ---------------------------------------------------------------- cases

class Case:
    """One run: the files of the directory and what the run must show."""

    def __init__(self, name, files, expect="either"):
        self.name = name
        self.files = dict(files)      # name -> bytes
        self.special = {}             # name -> ("dir"|"fifo"|"symlink"|"readonly", arg)
        self.expect = expect          # "ok", "fail" or "either"
        self.catalogue = "none"       # "none", "cwd", "path", "path/", or bytes placed in the directory
        self.condition = None         # the fallback's condition number, when known
        self.report = None            # the exact report expected
        self.report_prefix = None     # the report of a failed run: (complete report, lines,
                                      # a line not compared, lines compared)
        self.lines = None             # the number of report lines of a complete run
        self.same_as = None           # the name of a case whose report must be identical
        self.no_report = False        # the run must not create the report
        self.console = None           # "stdin-closed", "stdout-closed", "all-closed", "broken-pipe"
        self.message = None           # the exact failure report expected
        self.locked = None            # a file the test holds an exclusive lock on during the run
        self.catalogue_here = None    # "dir" or "fifo": something not a catalogue named vorn.eer here
        self.file_limit = None        # (limit, complete report): the largest file the run may write


def write_tree(case, directory, catalogue_path):
    for name, content in case.files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    for name, (kind, arg) in case.special.items():
        path = os.path.join(directory, name)
        if kind == "dir":
            os.mkdir(path)
            with open(os.path.join(path, "inside.txt"), "wb") as f:
                f.write(arg)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "symlink":
            os.symlink(arg, path)
        elif kind == "readonly":
            with open(path, "wb") as f:
                f.write(arg)
            os.chmod(path, 0o444)
    if case.catalogue_here == "dir":
        os.mkdir(os.path.join(directory, CATALOGUE))
    elif case.catalogue_here == "fifo":
        os.mkfifo(os.path.join(directory, CATALOGUE))
    cat = case.catalogue
    if isinstance(cat, bytes):
        with open(os.path.join(directory, CATALOGUE), "wb") as f:
            f.write(cat)
    elif cat == "cwd" and catalogue_path:
        shutil.copy(catalogue_path, os.path.join(directory, CATALOGUE))


def snapshot(directory):
    """Every entry of the directory tree with its kind and content."""
    out = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    out[rel] = ("file", f.read(), stat.S_IMODE(st.st_mode))
            else:
                out[rel] = ("other", stat.S_IFMT(st.st_mode))
    return out


def report_problems(report, complete):
    problems = []
    if report and not report.endswith(b"\r\n"):
        problems.append("the report does not end with CR LF")
    lines = report.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for n, line in enumerate(lines, 1):
        if len(line) > 64:
            problems.append("report line %d is %d characters long" % (n, len(line)))
        if line.endswith(b" "):
            problems.append("report line %d ends with a blank" % n)
        if any(c < 32 or c > 126 for c in line):
            problems.append("report line %d holds a byte outside printable ASCII: %r" % (n, line))
        if problems:
            break
    if complete and not report:
        problems.append("a complete run left an empty report")
    return problems


def run_case(case, binary, catalogue_path, timeout, keep):
    directory = tempfile.mkdtemp(prefix="irradsim-robust-")
    nowhere = os.path.join(directory, ".nowhere")
    problems = []
    result = {"name": case.name}
    try:
        work = os.path.join(directory, "run")
        os.mkdir(work)
        write_tree(case, work, catalogue_path)
        before = snapshot(work)
        env = {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "UBSAN_", "LSAN_"))}
        path = nowhere
        if case.catalogue in ("path", "path/", "long-path", "long-element", "empty-elements") and catalogue_path:
            cat_dir = os.path.join(directory, "cat")
            os.mkdir(cat_dir)
            shutil.copy(catalogue_path, cat_dir)
            path = nowhere + ":" + cat_dir + ("/" if case.catalogue == "path/" else "")
            if case.catalogue == "long-path":  # beyond 1023 characters: no search path at all
                path = ":".join([nowhere] * (1100 // len(nowhere) + 1)) + ":" + cat_dir
            elif case.catalogue == "long-element":  # an element beyond 1014 characters is skipped
                path = "/" + "x" * 1014 + ":../cat"  # 1022 characters, relative to the run's directory
            elif case.catalogue == "empty-elements":
                path = "::" + nowhere + "::" + cat_dir + ":"
        env["PATH"] = path
        # Standard input from /dev/null, or closed; standard output captured,
        # closed, or a pipe nobody reads.
        command = [binary]
        stdout = subprocess.PIPE
        stderr = subprocess.PIPE
        broken = None
        lock = None
        if case.locked:
            lock = os.open(os.path.join(work, case.locked), os.O_RDONLY)
            fcntl.flock(lock, fcntl.LOCK_EX)
        if case.console == "stdin-closed":
            command = ["/bin/sh", "-c", 'exec "$0" <&-', binary]
        elif case.console == "stdout-closed":
            command = ["/bin/sh", "-c", 'exec "$0" >&-', binary]
            stdout = subprocess.DEVNULL
        elif case.console == "all-closed":
            command = ["/bin/sh", "-c", 'exec "$0" <&- >&- 2>&-', binary]
            stdout = stderr = subprocess.DEVNULL
        elif case.file_limit:  # a full disk, as the system's limit on the size of a file
            command = ["/bin/sh", "-c", 'ulimit -f %d; exec "$0"' % (case.file_limit[0] // 512), binary]
        elif case.console == "broken-pipe":
            r, broken = os.pipe()
            os.close(r)
            stdout = broken
        try:
            proc = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=stdout,
                                  stderr=stderr, env=env, timeout=timeout)
        except subprocess.TimeoutExpired:
            problems.append("no end within %g s" % timeout)
            proc = None
        finally:
            if broken is not None:
                os.close(broken)
            if lock is not None:
                os.close(lock)
        after = snapshot(work)
        if proc is not None:
            out, err, rc = proc.stdout, proc.stderr, proc.returncode
            result["rc"] = rc
            result["stdout"] = out
            if err:
                problems.append("standard error: %r" % err[:400])
            if rc not in (0, 4):
                problems.append("exit status %d" % rc)
            if out is None:
                pass  # standard output not seen
            elif not out.endswith(PAUSE):
                problems.append("standard output does not end with the closing pause: %r" % out[-120:])
            elif rc == 0 and out != PAUSE:
                problems.append("a complete run wrote more than the closing pause: %r" % out)
            elif len(out) - len(PAUSE) > MESSAGE_LIMIT:
                problems.append("failure report of %d characters" % (len(out) - len(PAUSE)))
            if case.expect == "ok" and rc != 0:
                problems.append("expected a complete run, got exit %d: %r" % (rc, (out or b"")[:200]))
            if case.expect == "fail" and rc != 4:
                problems.append("expected a failure, got exit %d" % rc)
            if case.condition is not None and rc == 4 and out is not None:
                shown = out[:-len(PAUSE)]
                want = b'Cannot open error file "VORN.EER", error # %d' % case.condition
                if shown != want:
                    problems.append("expected %r, got %r" % (want, shown))
            if case.message is not None and rc == 4 and out is not None:
                shown = out[:-len(PAUSE)]
                if shown != case.message:
                    problems.append("expected %r, got %r" % (case.message, shown))

            # Files: the inputs and an existing report untouched; only the
            # report may appear.
            created = REPORT not in before and REPORT in after
            for name, entry in before.items():
                if after.get(name) != entry:
                    problems.append("%s changed" % name)
            for name in after:
                if name not in before and name != REPORT:
                    problems.append("the run left %s" % name)
            report = after[REPORT][1] if created and after[REPORT][0] == "file" else None
            if created and report is None:
                problems.append("the report is not a regular file")
            if rc == 0 and not created:
                problems.append("a complete run left no report")
            if created and case.no_report:
                problems.append("the run created the report")
            result["report"] = report
            if report is not None and case.file_limit:
                # What reached the file stays: every whole block that fits,
                # and the beginning of the next as far as the limit allows.
                limit, full = case.file_limit
                if rc == 0 and report != full:
                    problems.append("a complete run under the size limit gave another report")
                if rc == 4 and not (full.startswith(report) and limit // 8192 * 8192 <= len(report) <= limit):
                    problems.append("with a size limit of %d bytes the report kept %d bytes%s" % (
                        limit, len(report), "" if full.startswith(report) else ", not the beginning of the report"))
            elif report is not None:
                problems += report_problems(report, rc == 0)
                lines = report.count(b"\r\n")
                if rc == 0 and case.lines is not None and lines != case.lines:
                    problems.append("the report has %d lines, expected %d" % (lines, case.lines))
                if case.report is not None and report != case.report:
                    problems.append("the report differs from the expected one (%d against %d bytes)"
                                    % (len(report), len(case.report)))
                if rc == 4 and case.report_prefix is not None:
                    # The lines before the failure: as many as expected, and
                    # those the complete run also wrote equal to its lines
                    # (but for a line showing a changed count).
                    full, count, changed, compared = case.report_prefix
                    want = full.split(b"\r\n")[:-1][:compared]
                    got = report.split(b"\r\n")[:-1]
                    differ = [n + 1 for n, (a, b) in enumerate(zip(got, want)) if a != b and n != changed]
                    if lines != count or differ:
                        problems.append("the failed run kept %d lines, expected %d; lines %s differ from the "
                                        "complete run's" % (lines, count, differ[:5]))
            if rc == 4 and case.report_prefix is not None and report is None:
                problems.append("the failed run left no report")
    finally:
        if problems and keep:
            target = os.path.join(keep, case.name.replace("/", "_"))
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(directory, target, symlinks=True)
        for root, dirs, files in os.walk(directory):
            for d in dirs:
                p = os.path.join(root, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(directory, ignore_errors=True)
    result["problems"] = problems
    return result


# ---------------------------------------------------------------- mutations

HUGE = [b"1e39", b"-1e39", b"1e-50", b"9" * 30, b"9" * 31, b"-" + b"9" * 30, b"1e999999999999",
        b"1d-9999999999", b"2147483648", b"-2147483649", b"2147483647", b"-2147483648", b"1e10",
        b"340282356779733661637539395458142568448", b"0.0000000000000000000000000000001",
        b"1.0000000000000000000000000000", b"99999*1", b"2147483647*0", b"0*4", b"-0", b"3*"]


def mutate(rng, data):
    kind = rng.randrange(10)
    if not data:
        return junk(rng, rng.randint(1, 200), allow_record_end=True)
    pos = rng.randrange(len(data) + 1)
    if kind == 0:    # cut
        return data[:pos]
    if kind == 1:    # overwrite bytes
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        return bytes(b)
    if kind == 2:    # insert random bytes
        return data[:pos] + junk(rng, rng.randint(1, 20), allow_record_end=True) + data[pos:]
    if kind == 3:    # control-Z in the middle
        return data[:pos] + b"\x1a" + data[pos:]
    if kind == 4:    # line feeds alone, in part or everywhere
        if rng.random() < 0.5:
            return data.replace(b"\r\n", b"\n")
        return data[:pos] + data[pos:].replace(b"\r\n", b"\n", rng.randint(1, 3))
    if kind == 5:    # a huge or odd number in place of a value
        tokens = data.split(b" ")
        i = rng.randrange(len(tokens))
        tail = b"\r\n" if tokens[i].endswith(b"\r\n") else b""
        tokens[i] = rng.choice(HUGE) + tail
        return b" ".join(tokens)
    if kind == 6:    # a line dropped or doubled
        lines = data.split(b"\r\n")
        i = rng.randrange(len(lines))
        if rng.random() < 0.5:
            del lines[i]
        else:
            lines.insert(i, lines[i])
        return b"\r\n".join(lines)
    if kind == 7:    # random content
        return junk(rng, rng.randint(0, 3000), allow_record_end=True)
    if kind == 8:    # carriage returns alone
        return data.replace(b"\r\n", b"\r")
    return data[:pos] + data[pos:pos + rng.randint(1, 400)] * rng.randint(2, 30) + data[pos:]


def mutate_catalogue(rng, good):
    kind = rng.randrange(6)
    if kind == 0:
        return good[:rng.randrange(len(good))]
    if kind == 1:
        return junk(rng, rng.randint(0, 50000), allow_record_end=True)
    b = bytearray(good)
    if kind == 2:
        b[rng.randrange(10)] ^= 1 << rng.randrange(8)  # the version tag
        return bytes(b)
    # Message records and phrases with random bytes, "%" codes, no zero byte.
    for _ in range(rng.randint(1, 60)):
        r = rng.choice([rng.randrange(1, 256), rng.randrange(256, 269)])
        start = r * RECORD
        if rng.random() < 0.5:
            b[start:start + RECORD] = bytes(rng.choice(b" %\x13\x14&x-y" + bytes(range(256)))
                                             for _ in range(RECORD))
        else:
            b[start + rng.randrange(RECORD)] = rng.randrange(256)
    return bytes(b)


# ---------------------------------------------------------------- the plan

def build_cases(rng, scale):
    cases = []
    valid = []
    for n in range(int(50 * scale)):
        inputs = generate_inputs(rng, big=(n % 10 == 9))
        name = "valid-%02d" % n
        files = {TAPE1: plain_file(inputs.tape1), TAPE2: plain_file(inputs.tape2)}
        base = Case(name, files, "ok")
        base.lines = inputs.expected_lines()
        base.catalogue = rng.choice(["none", "cwd", "path"])
        cases.append(base)
        valid.append((inputs, base))
        n1, n2 = inputs.tape1_nullable(), inputs.tape2_nullable()
        for v in range(4):
            odd = Case("%s/odd-%d" % (name, v), {
                TAPE1: odd_file(rng, inputs.tape1, n1, 3 + inputs.positions_read()),
                TAPE2: odd_file(rng, inputs.tape2, n2, inputs.records_read())
                if inputs.records_read() else junk(rng, rng.choice([0, 50, 500]), allow_record_end=True),
            }, "ok")
            odd.same_as = name
            odd.lines = base.lines
            cases.append(odd)
    return cases, valid


def known_failures(rng, valid):
    """Cases whose ending the inputs decide; they need the complete report of
    their valid case, so they are built after the first round."""
    cases = []
    for inputs, base, report in valid:
        name = base.name
        t1, t2 = base.files[TAPE1], base.files[TAPE2]
        lines1 = t1.split(b"\r\n")[:-1]
        lines2 = t2.split(b"\r\n")[:-1]

        def failing(suffix, files, condition, keep_lines=None, expect="fail", changed=None, compared=None):
            c = Case("%s/%s" % (name, suffix), files, expect)
            c.condition = condition
            if keep_lines is not None:
                c.report_prefix = (report, keep_lines, changed, keep_lines if compared is None else compared)
            cases.append(c)
            return c

        if inputs.numspt > 0 and inputs.nspec > 0:
            k = rng.randrange(inputs.nspec)
            failing("spectral-cut-%d" % k, {TAPE1: t1, TAPE2: b"".join(l + b"\r\n" for l in lines2[:k])},
                    END_OF_FILE, inputs.header_lines() + 6 + k)
            r = rng.randrange(inputs.nspec)
            bad = list(lines2)
            bad[r] = b"-" + bad[r] if rng.random() < 0.7 else b"-0" + bad[r][bad[r].index(b" "):]
            failing("negative-wavelength-%d" % r, {TAPE1: t1, TAPE2: b"".join(l + b"\r\n" for l in bad)},
                    LOGARITHM, inputs.header_lines() + 6 + r)
            zero = list(lines2)
            zero[r] = b"0" + zero[r][zero[r].index(b" "):]
            c = Case("%s/zero-wavelength-%d" % (name, r), {TAPE1: t1, TAPE2: b"".join(l + b"\r\n" for l in zero)},
                     "ok")
            c.lines = base.lines
            cases.append(c)
        if inputs.numspt > 0:
            j = rng.randrange(inputs.numspt)
            failing("position-cut-%d" % j, {TAPE1: b"".join(l + b"\r\n" for l in lines1[:3 + j]), TAPE2: t2},
                    END_OF_FILE, inputs.header_lines() + j * inputs.position_lines())
        # More sun positions, or spectral records, than the files hold.
        failing("more-positions", {
            TAPE1: t1.replace(lines1[0], b"%d %d 2147483647" % (inputs.isurf, inputs.nunits), 1), TAPE2: t2},
            END_OF_FILE, inputs.header_lines() + inputs.positions_read() * inputs.position_lines(),
            changed=inputs.header_lines() - 11)  # the units line shows NUMSPT
        if inputs.numspt > 0:
            step2 = lines1[1].split(b" ")
            step2[7] = b"2147483647"
            failing("more-records", {TAPE1: t1.replace(lines1[1], b" ".join(step2), 1), TAPE2: t2},
                    END_OF_FILE, inputs.header_lines() + 6 + len(inputs.tape2),
                    compared=inputs.header_lines() + 6 + inputs.nspec)
        failing("lf-only", {TAPE1: t1.replace(b"\r\n", b"\n"), TAPE2: t2}, MISSING_SEPARATOR, 0)
        for text, condition in [(b"2147483648", INTEGER_RANGE), (b"1e10", INTEGER_RANGE),
                                (b"-2147483649", INTEGER_RANGE), (b"1" * 31, INVALID_NUMBER),
                                (b"-" + b"1" * 30, INVALID_NUMBER), (b"E5", INVALID_NUMBER),
                                (b"1.5Q3", MISSING_SEPARATOR), (b"1.2.3", MISSING_SEPARATOR),
                                (b"0*4", ZERO_REPEAT)]:
            if rng.random() < 0.25:
                step1 = lines1[0].split(b" ")
                step1[rng.randrange(3)] = text
                failing("bad-value-" + text[:12].decode(), {TAPE1: b" ".join(step1) + t1[len(lines1[0]):], TAPE2: t2},
                        condition, 0)
        # An existing report in every shape: left exactly as it was.
        shape = rng.randrange(6)
        c = failing("existing-report-%d" % shape, {TAPE1: t1, TAPE2: t2}, FILE_EXISTS)
        if shape == 0:
            c.files[REPORT] = junk(rng, rng.randint(0, 500), allow_record_end=True)
        elif shape == 1:
            c.files[REPORT] = b""
        elif shape == 2:
            c.special[REPORT] = ("readonly", b"an old report\r\n")
        elif shape == 3:
            c.special[REPORT] = ("dir", b"kept\r\n")
        elif shape == 4:
            c.files["old-report.txt"] = b"kept\r\n"
            c.special[REPORT] = ("symlink", "old-report.txt")
        else:
            c.special[REPORT] = ("symlink", "no-such-file.txt")
        # Inputs that cannot be used: nothing is created.
        missing = rng.choice([TAPE1, TAPE2])
        failing("missing-" + missing[9:14], {k: v for k, v in base.files.items() if k != missing},
                FILE_NOT_FOUND).no_report = True
        unusable = rng.choice([TAPE1, TAPE2])
        how = rng.choice(["readonly", "dir", "fifo", "device", "loop"])
        c = failing("unusable-%s-%s" % (unusable[9:14], how), {k: v for k, v in base.files.items() if k != unusable},
                    CANNOT_OPEN)
        if how == "device":
            c.special[unusable] = ("symlink", "/dev/zero")
        elif how == "loop":
            c.special[unusable] = ("symlink", unusable)
        else:
            c.special[unusable] = (how, base.files[unusable])
        c.no_report = True
        # An input held open for exclusive use by another process.
        if rng.random() < 0.3:
            c = failing("in-use", base.files, FILE_IN_USE)
            c.locked = rng.choice([TAPE1, TAPE2])
            c.no_report = True
    return cases


def console_and_search_path(rng, valid, catalogue_path):
    """Closed or broken console channels, and the catalogue along odd
    search paths."""
    cases = []
    for inputs, base, report in valid:
        if rng.random() < 0.5:
            c = Case(base.name + "/console-ok", base.files, "ok")
            c.console = rng.choice(["stdin-closed", "stdout-closed", "all-closed", "broken-pipe"])
            c.report = report
            cases.append(c)
        if rng.random() < 0.5:
            c = Case(base.name + "/console-failure", {TAPE1: base.files[TAPE1].replace(b"\r\n", b"\n"),
                                                      TAPE2: base.files[TAPE2]}, "fail")
            c.console = rng.choice(["stdin-closed", "stdout-closed", "all-closed", "broken-pipe"])
            c.catalogue = rng.choice(["none", "cwd", "path"])
            c.report = b""
            cases.append(c)
    # A disk that fills up while the report is written.
    for inputs, base, report in valid:
        if len(report) > 8192:
            for _ in range(2):
                limit = 512 * rng.randint(1, len(report) // 512 + 2)
                c = Case(base.name + "/size-limit-%d" % limit, base.files,
                         "ok" if limit >= len(report) else "fail")
                c.file_limit = (limit, report)
                c.condition = WRITE_FAILURE
                cases.append(c)
    if catalogue_path and valid:
        files = {TAPE2: valid[0][1].files[TAPE2]}  # the parameter file is missing
        for how in ["long-path", "long-element", "empty-elements", "path", "path/", "cwd"]:
            c = Case("search-path-" + how, files, "fail")
            c.catalogue = how
            c.no_report = True
            if how == "long-path":
                c.condition = FILE_NOT_FOUND
            else:
                c.message = "found"  # the catalogue's report: set below
            cases.append(c)
        # Something else named vorn.eer in the current directory is passed over.
        for here in ["dir", "fifo"]:
            c = Case("search-path-past-" + here, files, "fail")
            c.catalogue = "path"
            c.catalogue_here = here
            c.no_report = True
            c.message = "found"
            cases.append(c)
    return cases


def random_mutations(rng, valid, catalogue_bytes, count):
    cases = []
    for n in range(count):
        inputs, base, _ = rng.choice(valid)
        files = dict(base.files)
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            target = rng.choice([TAPE1, TAPE1, TAPE2])
            files[target] = mutate(rng, files[target])
        c = Case("mutated-%03d" % n, files)
        r = rng.random()
        if r < 0.1:
            c.files[REPORT] = junk(rng, rng.randint(0, 200), allow_record_end=True)
            c.expect = "fail"
        if catalogue_bytes and rng.random() < 0.5:
            c.catalogue = mutate_catalogue(rng, catalogue_bytes)
        else:
            c.catalogue = rng.choice(["none", "cwd", "path", "path/"])
        cases.append(c)
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the irradsim program")
    parser.add_argument("--catalogue", help="the message catalogue (default: vorn.eer beside the program)")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--scale", type=float, default=1.0, help="more (or fewer) generated cases")
    parser.add_argument("--timeout", type=float, default=20.0, help="time limit of one run, seconds")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--keep", help="keep the directories of failing runs here")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    catalogue_path = args.catalogue or os.path.join(os.path.dirname(binary), CATALOGUE)
    catalogue_path = os.path.abspath(catalogue_path) if os.path.isfile(catalogue_path) else None
    catalogue_bytes = open(catalogue_path, "rb").read() if catalogue_path else None
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    rng = random.Random(args.seed)

    failures = []
    total = 0

    def run_all(cases):
        nonlocal total
        total += len(cases)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda c: run_case(c, binary, catalogue_path, args.timeout, args.keep), cases))
        for case, result in zip(cases, results):
            if result["problems"]:
                failures.append((case, result["problems"]))
        return results

    # Round 1: valid inputs, plainly and oddly written.
    cases, valid = build_cases(rng, args.scale)
    results = {r["name"]: r for r in run_all(cases)}
    for case in cases:
        if case.same_as and results[case.same_as].get("report") is not None:
            got = results[case.name].get("report")
            if got is not None and got != results[case.same_as]["report"]:
                failures.append((case, ["the report differs from that of %s, the same values written plainly"
                                        % case.same_as]))
    valid = [(inputs, base, results[base.name].get("report")) for inputs, base in valid
             if results[base.name].get("report") is not None and results[base.name].get("rc") == 0]

    # Round 2: known failures, and random mutations.
    known = known_failures(rng, valid)
    console = console_and_search_path(rng, valid, catalogue_path)
    found = [c for c in console if c.message == "found"]
    if found:
        # Whichever way the catalogue is found, the report is the one it
        # gives in the current directory.
        reference = Case("search-path-reference", found[0].files, "fail")
        reference.catalogue = "cwd"
        out = run_case(reference, binary, catalogue_path, args.timeout, args.keep)
        total += 1
        text = out.get("stdout", b"")
        if out["problems"] or text.startswith((b"Cannot open error file", b"Incompatible error file")):
            failures.append((reference, out["problems"] or ["no report from the catalogue: %r" % text]))
        for c in found:
            c.message = text[:-len(PAUSE)]
    run_all(console)
    run_all(known + random_mutations(rng, valid, catalogue_bytes, int(500 * args.scale)))

    for case, problems in failures[:25]:
        print("FAIL %s (seed %d)" % (case.name, args.seed))
        for p in problems[:6]:
            print("    " + p)
    print("%d runs, %d failed" % (total, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
