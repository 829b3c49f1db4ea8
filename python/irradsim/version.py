"""The project's version: the one home of the number, read by CMake too."""

__version__ = "1.1.0"
