#!/usr/bin/python3
"""Create a benchmark working directory for irradsim.

    python3 bench/make_workload.py DIR --positions P --records R --isurf 2 --nunits 1

DIR must not exist or must be empty. It receives IRRADSIM_TAPE1.txt (P sun
positions, NSPEC = R) and IRRADSIM_TAPE2.txt (the illustrative table of
tools/dev/make-spectral-table with R records over 0.3 to 4.0 um). Run the
program from inside DIR; it creates IRRADSIM_OUTPUT.txt there. The same
arguments always give the same bytes.

--shapes SEED writes the table's records in read steps of every shape, chosen
at random (the same seed, the same bytes): commas, tabs, exponents, text
after the values, values continued on the next line, repeat counts, and
steps that leave items as they were (empty fields, a slash, a null repeat,
an empty wavelength at the first record, so that it starts from what the
previous position left).  --fail KIND puts one failure into the table at a
random record: invalid (a malformed value), separator (a line ending in LF
alone), repeat (a zero repeat count), negative (a negative wavelength) or
short (the table ends one record before NSPEC).
"""

import argparse
import random
import os
import runpy
import sys
import types

sys.dont_write_bytecode = True  # keep tools/ and bench/ free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
DEV_TOOLS = os.path.join(HERE, os.pardir, 'tools', 'dev')


def load_tool(name, command):
    """The developer command tools/dev/COMMAND (a Python script without the
    .py suffix) as a namespace of its names, its main() not run."""
    return types.SimpleNamespace(**runpy.run_path(os.path.join(DEV_TOOLS, command), run_name=name))


make_parameter_file = load_tool('make_parameter_file', 'make-parameter-file')
make_spectral_table = load_tool('make_spectral_table', 'make-spectral-table')

WL_MIN = 0.3
WL_MAX = 4.0


def read_step(rng, items, first):
    """One record's items as a read step of a random shape."""
    wl, etr, abw, abo, abg = items
    shapes = [
        lambda: ' '.join(items),
        lambda: ','.join(items),
        lambda: '\t'.join(items) + '\t',
        lambda: ' '.join(items) + '  unread text, 1 2 3',
        lambda: ' '.join(items[:2]) + '\r\n' + ' '.join(items[2:]),
        lambda: wl + '\r\n\r\n' + ' , '.join(items[1:]),
        lambda: '%s %s %s,%s' % (wl, etr, '3*' + abw, abo) if abw == abo == abg else ' '.join(items),
        lambda: '%s 4*%s' % (wl, etr),  # ETR repeated into the three coefficients
        lambda: '%s 9*%s' % (wl, etr),  # a repeat count beyond the step's items
        lambda: '%s,,%s,%s,%s' % (wl, abw, abo, abg),  # ETR kept from the previous record
        lambda: '%s %s /' % (wl, etr),  # the coefficients kept
        lambda: '%s %s 2* %s' % (wl, etr, abg),  # ABW and ABO kept
        lambda: '2*%s /' % wl,  # ETR taken as WL, the rest kept
        lambda: ',%s %s %s %s' % (etr, abw, abo, abg),  # WL kept
        lambda: '%sD0 %sE0 %s %s %s' % (wl, etr, abw, abo, abg),
    ]
    if first:  # the first record's WL: the previous position's last one
        return shapes[13]()
    return rng.choice(shapes)()


FAILURES = {
    'invalid': lambda items: [items[0], '+-' + items[1], items[2], items[3], items[4]],
    'separator': None,
    'repeat': lambda items: [items[0], '0*' + items[1], items[2], items[3], items[4]],
    'negative': lambda items: ['-' + items[0]] + items[1:],
    'short': None,
}


def reshape_table(table, rng, shapes, fail):
    """The table's records rewritten as read steps of random shapes, with
    one failure at a random record."""
    records = [line.split() for line in table.decode('ascii').split('\r\n') if line.strip()]
    if fail == 'short':
        records = records[:-1]
    at = rng.randrange(1, len(records)) if fail else -1
    out = []
    for i, items in enumerate(records):
        if i == at and FAILURES[fail]:
            items = FAILURES[fail](items)
        step = read_step(rng, items, i == 0) if shapes else ' '.join(items)
        out.append(step + ('\n' if i == at and fail == 'separator' else '\r\n'))
    return ''.join(out).encode('ascii')


def main(argv=None):
    parser = argparse.ArgumentParser(description='Create a benchmark directory for irradsim.')
    parser.add_argument('directory', help='directory to create (must not exist or be empty)')
    parser.add_argument('--positions', type=int, default=4, help='sun positions (default 4)')
    parser.add_argument('--records', type=int, default=300, help='spectral records (default 300)')
    parser.add_argument('--isurf', type=int, default=2, help='surface mode (default 2)')
    parser.add_argument('--nunits', type=int, default=1, help='output units (default 1)')
    parser.add_argument('--shapes', type=int, metavar='SEED', help='write the records in read steps of every shape')
    parser.add_argument('--fail', choices=sorted(FAILURES), help='put one failure into the table')
    args = parser.parse_args(argv)

    if args.positions < 0:
        parser.error('--positions must not be negative')
    if args.records < 1:
        parser.error('--records must be at least 1')
    if os.path.exists(args.directory):
        if not os.path.isdir(args.directory) or os.listdir(args.directory):
            parser.error('%s exists and is not an empty directory' % args.directory)
    else:
        os.makedirs(args.directory)

    table, integral = make_spectral_table.build_table(args.records, WL_MIN, WL_MAX)
    params = make_parameter_file.build_parameters(
        isurf=args.isurf, nunits=args.nunits, positions=args.positions,
        nspec=args.records)

    with open(os.path.join(args.directory, 'IRRADSIM_TAPE1.txt'), 'wb') as f:
        f.write(params)
    if args.shapes is not None or args.fail:
        table = reshape_table(table, random.Random(args.shapes if args.shapes is not None else 15),
                              args.shapes is not None, args.fail)
    with open(os.path.join(args.directory, 'IRRADSIM_TAPE2.txt'), 'wb') as f:
        f.write(table)
    sys.stderr.write('%s: %d positions x %d records (ETR integral %.1f W/m^2)\n'
                     % (args.directory, args.positions, args.records, integral))
    return 0


if __name__ == '__main__':
    sys.exit(main())
