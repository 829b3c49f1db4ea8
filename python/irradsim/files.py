"""Files written whole or not at all."""

import csv
import os
import tempfile


class OutputError(Exception):
    """An output file cannot be written."""


def write_whole(path, write, binary, encoding="ascii"):
    """Write `path` through `write(file)` into a temporary file beside it,
    renamed to `path` only once all of it is written."""
    def produce(temp):
        if binary:
            f = open(temp, "wb")
        else:
            f = open(temp, "w", newline="", encoding=encoding)
        with f:
            write(f)
    write_file_whole(path, produce)


def write_file_whole(path, produce):
    """Have `produce(temporary_path)` write a temporary file beside `path`,
    then rename it to `path`; on any failure the temporary file is removed
    and `path` is left as it was.  OutputError for the system's refusals."""
    directory = os.path.dirname(os.path.abspath(path))
    name = os.path.basename(path)
    try:
        fd, temp = tempfile.mkstemp(prefix="." + name + ".", suffix=".part",
                                    dir=directory)
        os.close(fd)
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
    try:
        produce(temp)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temp, 0o666 & ~umask)
        os.replace(temp, path)
    except BaseException as e:
        try:
            os.unlink(temp)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
        raise


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def default_output(report_path, suffix):
    base, _ = os.path.splitext(report_path)
    return base + suffix


def read_bytes(path, error, what="the file"):
    """The bytes of the file at `path`; `error(message)` is raised, naming
    the file, when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise error("%s: cannot read %s: %s" % (path, what, e.strerror or e))


def read_csv_rows(path, error, what="the file", expected="a header line"):
    """The rows of the CSV file at `path` (UTF-8, a byte-order mark
    allowed), at least its header; `error(message)` is raised, naming the
    file, when it cannot be read or is empty."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:
            rows = list(csv.reader(f))
    except OSError as e:
        raise error("%s: cannot read %s: %s" % (path, what, e.strerror or e))
    except UnicodeDecodeError:
        raise error("%s: not a UTF-8 text file" % path)
    if not rows:
        raise error("%s: empty; expected %s" % (path, expected))
    return rows
