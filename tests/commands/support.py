"""The helpers the Python suites share (tests/python_common.py): paths, the
program, temporary and run directories, a case file, the example's
files."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
from python_common import *  # noqa: E402,F401,F403
