"""The irradsim-batch subcommands around the program's files and results:

    irradsim-batch check [DIR]
    irradsim-batch integrate DATASET_OR_REPORT [--band LO HI]...
                   [--response SR.csv [--reference REF.csv]] [-o OUT.csv]
    irradsim-batch table CSV -o IRRADSIM_TAPE2.txt [--etr-units W/m2/um|W/m2/nm]

`check` exits 0 when clean (warnings allowed), 1 when a finding means wrong
or missing results, 2 when the files cannot be read at all.  `integrate`
and `table` exit 0 on success, 2 when an input cannot be used (nothing
written), 1 when the output cannot be written.
"""

import os
import sys

PROG = "irradsim-batch"


def add_subcommands(sub):
    """Add check, integrate and table to the subparsers `sub`."""
    p = sub.add_parser(
        "check", help="check a run directory's input files",
        description="Read IRRADSIM_TAPE1.txt and IRRADSIM_TAPE2.txt of DIR "
        "exactly as the program does and report what would give wrong or "
        "missing results, with the file, the line and what to do.",
        epilog="Exit status: 0 when clean (warnings allowed), 1 when a "
        "finding means wrong or missing results, 2 when the files cannot "
        "be read at all.")
    p.add_argument("directory", nargs="?", default=".", metavar="DIR",
                   help="the run directory (default: the current one)")
    p.set_defaults(run=command_check)


def command_check(args):
    from .checks import ERROR, FATAL, WARNING, check_directory, exit_status

    if not os.path.isdir(args.directory):
        print("%s: %s: no such directory" % (PROG, args.directory),
              file=sys.stderr)
        return 2
    findings = check_directory(args.directory)
    shown = None if args.directory in (".", "") else args.directory
    order = {FATAL: 0, ERROR: 1, WARNING: 2}
    for finding in sorted(findings, key=lambda f: order[f.level]):
        print(finding.render(shown))
    counts = {level: sum(f.level == level for f in findings)
              for level in order}
    if not findings:
        print("%s check: no findings" % PROG)
    else:
        parts = []
        for level, word in ((FATAL, "unreadable"), (ERROR, "error"),
                            (WARNING, "warning")):
            n = counts[level]
            if n:
                parts.append("%d %s%s" % (n, word, "" if n == 1 or
                                          level == FATAL else "s"))
        print("%s check: %s" % (PROG, ", ".join(parts)))
    return exit_status(findings)
