"""Files written whole or not at all."""

import os
import tempfile


class OutputError(Exception):
    """An output file cannot be written."""


def write_whole(path, write, binary):
    """Write `path` through `write(file)` into a temporary file beside it,
    renamed to `path` only once all of it is written."""
    directory = os.path.dirname(os.path.abspath(path))
    name = os.path.basename(path)
    try:
        fd, temp = tempfile.mkstemp(prefix="." + name + ".", suffix=".part",
                                    dir=directory)
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
    try:
        if binary:
            f = os.fdopen(fd, "wb")
        else:
            f = os.fdopen(fd, "w", newline="", encoding="ascii")
        with f:
            write(f)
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


