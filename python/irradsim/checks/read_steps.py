"""How the read steps of the program's reader (the core's `reader`) meet
the lines of a file: failures, values left on a line or taken from the
next one, null values, integers truncated."""

import re

import irradsim.core as core
from irradsim.checks.findings import ERROR, WARNING, Finding


# A digit, a comma and a digit: a decimal comma, most likely.
_DECIMAL_COMMA = re.compile(rb"[0-9],[0-9]")

# The most values counted on the rest of a line.
_MOST_UNREAD = 4096


def unread_values(skipped):
    """How many values the skipped rest of a line holds, as the program's
    reader would take them in a step of their own, up to the first text it
    cannot take as a value (a comment after the values is not counted);
    null values are not counted, and values after a slash are."""
    if not skipped.strip(b" \t,/"):
        return 0
    text = bytes(skipped).replace(b"/", b" ") + b"\r\n"
    step = program_reader().Reader(text).step(
        "r" * _MOST_UNREAD)
    return sum(1 for value, line in zip(step.values, step.lines)
               if value is not None and line == 1)


def program_reader():
    """The core's reader (CoreError when the core is missing)."""
    return core.load().reader


def file_names():
    """The program's parameter file, table and report, by name."""
    c = core.load()
    return c.PARAMETER_FILE, c.TABLE_FILE, c.REPORT_FILE


# The reader's failure conditions, in the words of the findings, and what
# to look for.
_CONDITIONS = {
    "END_OF_FILE": ("end of file", "the file ends before the step has all "
                    "its values"),
    "READ_FAILURE": ("read failure", ""),
    "INVALID_NUMBER": ("invalid numeric value", "a value is not a number: "
                       "look for a letter, a lone sign or point, or more "
                       "than 30 digits"),
    "MISSING_SEPARATOR": ("missing value separator", "a number is followed "
                          "by a character that cannot end it: look for a "
                          "typo in the number (a letter, a second point, a "
                          "semicolon) or a lone LF line end"),
    "ZERO_REPEAT_COUNT": ("zero repeat count", ""),
    "INTEGER_OUT_OF_RANGE": ("integer out of range", ""),
}


def condition(failure):
    """(the condition's words, advice) of a reader's ReadFailure."""
    reader = program_reader()
    for constant, words in _CONDITIONS.items():
        if failure.status == getattr(reader, constant):
            return words
    return "condition %d" % (failure.code + 1), ""


def failure_finding(name, failure, what):
    words, advice = condition(failure)
    return Finding(ERROR, "read-failure", name, [failure.record],
                   "the program stops reading %s here with '%s' (position "
                   "%d of the line) and the run ends%s" % (
                       what, words, failure.position,
                       ": " + advice if advice else ""))


def step_findings(name, step, names, what, lines_text, extra=ERROR):
    """Findings about how one read step met its lines: values left on its
    last line (at level `extra`, an error always when a decimal comma is
    the likely cause), values taken from later lines, nulls."""
    findings = []
    unread = unread_values(step.skipped)
    spans = step.last_line > step.first_line
    comma = any(_DECIMAL_COMMA.search(lines_text.get(n, b""))
                for n in range(step.first_line, step.last_line + 1))
    hint = (" A decimal comma? The program reads a comma as a separator "
            "between values: write 0.15, not 0,15." if comma else "")
    if unread and spans:
        findings.append(Finding(
            ERROR, "swallowed-line", name,
            list(range(step.first_line, step.last_line + 1)),
            "%s takes %d values but line %d holds fewer: the step goes on "
            "into line %d, takes its first values and skips the %d left "
            "there, so line %d is lost.%s Give each step its values on its "
            "own line" % (what, len(names), step.first_line, step.last_line,
                          unread, step.last_line, hint)))
    elif unread:
        findings.append(Finding(
            ERROR if comma else extra, "extra-values", name, [step.last_line],
            "the line holds %d more value%s than %s takes (%d: %s); the "
            "program never reads %s.%s" % (
                unread, "" if unread == 1 else "s", what, len(names),
                " ".join(names), "it" if unread == 1 else "them", hint)))
    for item, value, text, line in zip(names, step.values, step.texts,
                                       step.lines):
        if line is None:
            continue
        if text is None:
            findings.append(Finding(
                WARNING, "null-value", name, [line],
                "%s is a null value (an empty field between commas, a slash "
                "or r*): it keeps its previous value" % item, [item]))
    return findings


def truncation_findings(name, step, names, kinds):
    findings = []
    for item, kind, value, text, converted, line in zip(
            names, kinds, step.values, step.texts, step.converted,
            step.lines):
        if kind == "i" and value is not None and converted != value:
            findings.append(Finding(
                WARNING, "truncated", name, [line],
                "%s is an integer item: the text %s is read as %d"
                % (item, text, value), [item]))
    return findings


def lines_of(data):
    return {n: line for n, line in enumerate(data.split(b"\r\n"), 1)}
