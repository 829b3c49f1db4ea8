"""Files written whole or not at all."""

import csv
import io
import os
import stat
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
    except (OSError, ValueError):       # ValueError: a NUL in a path
        return False


def default_output(report_path, suffix):
    base, _ = os.path.splitext(report_path)
    return base + suffix


# The largest input file read (a case, a times file, a spectral table, a
# report), in bytes; `irradsim-batch run --input-limit` raises it.
INPUT_LIMIT = 1 << 30


def read_bytes(path, error, what="the file", limit=None):
    """The bytes of the file at `path`; `error(message)` is raised, naming
    the file, when it cannot be read: a path with a NUL byte, anything but
    a regular file (a directory, a FIFO, a device such as /dev/zero, which
    would block or never end), a file larger than `limit` bytes
    (INPUT_LIMIT when None)."""
    limit = INPUT_LIMIT if limit is None else limit
    try:
        # O_NONBLOCK: opening a FIFO must not wait for a writer
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except ValueError:
        raise error("%r: cannot read %s: the path holds a NUL byte"
                    % (path, what))
    except OSError as e:
        raise error("%s: cannot read %s: %s" % (path, what, e.strerror or e))
    try:
        with os.fdopen(fd, "rb") as f:
            status = os.fstat(f.fileno())
            if not stat.S_ISREG(status.st_mode):
                raise error("%s: cannot read %s: not a regular file"
                            % (path, what))
            data = _read_up_to(f, limit + 1, status.st_size)
    except OSError as e:
        raise error("%s: cannot read %s: %s" % (path, what, e.strerror or e))
    if len(data) > limit:
        raise error("%s: %s is larger than %d MiB, the largest input read "
                    "(--input-limit MIB raises it)"
                    % (path, what, limit >> 20))
    return data


def _read_up_to(f, most, size):
    """At most `most` bytes of `f`, a file of `size` bytes when opened:
    read as much as it holds, never a buffer of `most` bytes made ahead
    (a limit of a GiB would take that much address space for every small
    file, and fail under a memory limit)."""
    pieces, total, want = [], 0, min(most, size + 1)
    while total < most:
        piece = f.read(want)
        if not piece:
            break
        pieces.append(piece)
        total += len(piece)
        want = min(1 << 20, most - total)   # it grew since it was opened
    return pieces[0] if len(pieces) == 1 else b"".join(pieces)


def read_csv_rows(path, error, what="the file", expected="a header line"):
    """The rows of the CSV file at `path` (UTF-8, a byte-order mark
    allowed), at least its header; `error(message)` is raised, naming the
    file (and the line), when it cannot be read, is empty or is not CSV
    (a cell beyond csv's field limit, 128 KiB, among others)."""
    data = read_bytes(path, error, what)
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise error("%s: not a UTF-8 text file; expected %s"
                    % (path, expected))
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        rows = list(reader)
    except csv.Error as e:
        raise error("%s: line %d: not CSV as expected (%s); expected %s"
                    % (path, reader.line_num, e, expected))
    if not rows:
        raise error("%s: empty; expected %s" % (path, expected))
    return rows


def data_rows(rows, path, error):
    """(line number, row) of the rows of a CSV file below its header, the
    empty ones left out; `error(message)` for a row whose cells are not as
    many as the header's."""
    width = len(rows[0])
    for lineno, row in enumerate(rows[1:], 2):
        if not any(cell.strip() for cell in row):
            continue
        if len(row) != width:
            raise error("%s: line %d: %d cells, the header has %d"
                        % (path, lineno, len(row), width))
        yield lineno, row
