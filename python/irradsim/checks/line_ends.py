"""The bytes of an input file: line ends other than CR LF, a byte-order
mark, data after a control-Z."""

import re
import shlex

from irradsim.checks.findings import ERROR, WARNING, Finding


def line_end_findings(name, data, path=None):
    """Findings about the bytes of a file, and the bytes as they were meant
    (CR LF line ends, no byte-order mark), which the other checks read.
    `path`: the file's path in the commands offered (default: `name`)."""
    findings = []
    path = shlex.quote(path or name)
    if data.startswith(b"\xef\xbb\xbf"):
        findings.append(Finding(
            ERROR, "byte-order-mark", name, [1],
            "the file starts with a byte-order mark, which the program "
            "takes for the start of the first value: the run ends with "
            "'invalid numeric value'. Save the file as plain ASCII text "
            "without a byte-order mark"))
        data = data[3:]
    end = data.find(b"\x1a")
    if end >= 0:
        if data[end + 1:].strip(b" \t\r\n\x1a"):
            findings.append(Finding(
                WARNING, "after-control-z", name,
                [data[:end].count(b"\n") + 1],
                "a control-Z byte ends the file here; the program never "
                "reads what follows it"))
        data = data[:end]
    crlf = data.count(b"\r\n")
    lone_cr = data.count(b"\r") - crlf
    lone_lf = data.count(b"\n") - crlf
    if not lone_cr and not lone_lf:
        return findings, data
    lines = re.split(rb"\r\n|\r|\n", data)
    if crlf == 0 and lone_cr == 0:
        findings.append(Finding(
            ERROR, "lf-only", name, [],
            "its lines end with LF only; the program needs CR LF and fails "
            "with 'missing value separator' at the first value that ends a "
            "line. Convert it: sed -i 's/\\r*$/\\r/' %s (or unix2dos). The "
            "other findings are for the file once converted" % path))
    elif crlf == 0 and lone_lf == 0:
        findings.append(Finding(
            ERROR, "cr-only", name, [],
            "its lines end with CR only; the program takes the byte after "
            "every CR for a line feed and so loses the first character of "
            "every line. Convert it: sed -i 's/\\r/\\r\\n/g' %s. The other "
            "findings are for the file once converted" % path))
    else:
        odd = []
        for lineno, match in enumerate(re.finditer(rb"\r\n|\r|\n", data), 1):
            if match.group(0) != b"\r\n":
                odd.append(lineno)
        findings.append(Finding(
            ERROR, "mixed-line-ends", name, odd,
            "these lines end with a lone LF or CR while others end with CR "
            "LF; the program reads a lone LF as a character of the line "
            "(failing with 'missing value separator' after a value) and "
            "drops the first character after a lone CR. End every line "
            "with CR LF: sed -i 's/\\r*$/\\r/' %s. The other findings are "
            "for the file once converted" % path))
    fixed = b"".join(line + b"\r\n" for line in lines[:-1]) + lines[-1]
    return findings, fixed
