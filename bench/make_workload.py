#!/usr/bin/env python3
"""Create a benchmark working directory for irradsim.

    python3 bench/make_workload.py DIR --positions P --records R --isurf 2 --nunits 1

DIR must not exist or must be empty. It receives IRRADSIM_TAPE1.txt (P sun
positions, NSPEC = R) and IRRADSIM_TAPE2.txt (the illustrative table of
tools/dev/make-spectral-table with R records over 0.3 to 4.0 um). Run the
program from inside DIR; it creates IRRADSIM_OUTPUT.txt there. The same
arguments always give the same bytes.
"""

import argparse
import importlib.machinery
import importlib.util
import os
import sys

sys.dont_write_bytecode = True  # keep tools/ and bench/ free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
DEV_TOOLS = os.path.join(HERE, os.pardir, 'tools', 'dev')


def load_tool(name, command):
    """The developer command tools/dev/COMMAND (a Python script without the
    .py suffix) as a module, its main() not run."""
    loader = importlib.machinery.SourceFileLoader(name, os.path.join(DEV_TOOLS, command))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    loader.exec_module(module)
    return module


make_parameter_file = load_tool('make_parameter_file', 'make-parameter-file')
make_spectral_table = load_tool('make_spectral_table', 'make-spectral-table')

WL_MIN = 0.3
WL_MAX = 4.0


def main(argv=None):
    parser = argparse.ArgumentParser(description='Create a benchmark directory for irradsim.')
    parser.add_argument('directory', help='directory to create (must not exist or be empty)')
    parser.add_argument('--positions', type=int, default=4, help='sun positions (default 4)')
    parser.add_argument('--records', type=int, default=300, help='spectral records (default 300)')
    parser.add_argument('--isurf', type=int, default=2, help='surface mode (default 2)')
    parser.add_argument('--nunits', type=int, default=1, help='output units (default 1)')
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
    with open(os.path.join(args.directory, 'IRRADSIM_TAPE2.txt'), 'wb') as f:
        f.write(table)
    sys.stderr.write('%s: %d positions x %d records (ETR integral %.1f W/m^2)\n'
                     % (args.directory, args.positions, args.records, integral))
    return 0


if __name__ == '__main__':
    sys.exit(main())
