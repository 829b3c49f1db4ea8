"""The package's layers: a module imports only from its own subpackage or
from one below it, never from one above or beside it."""

import ast
import os
import unittest

PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "python", "irradsim")

# Lowest first.  batch and analysis stand beside each other.
RANK = {"version": 0, "_core": 0, "files": 1, "core": 1, "formats": 2,
        "checks": 3, "batch": 4, "analysis": 4, "commands": 5,
        "__init__": 6}


def part(module):
    """The layer of a dotted module name within the package."""
    return module.split(".")[0]


def imports(path):
    """The package's modules that the file at `path` imports."""
    tree = ast.parse(open(path, encoding="utf-8").read(), path)
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and node.module:
            if node.level:
                raise AssertionError("%s: relative import" % path)
            if node.module == "irradsim":
                yield from (alias.name for alias in node.names)
            elif node.module.startswith("irradsim."):
                yield node.module[len("irradsim."):]
        elif isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name.startswith("irradsim."):
                    yield alias.name[len("irradsim."):]


class Layers(unittest.TestCase):

    def test_imports_run_one_way(self):
        for directory, _, names in os.walk(PACKAGE):
            for name in names:
                if not name.endswith(".py"):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, PACKAGE)[:-3]
                own = part(relative.replace(os.sep, "."))
                for module in imports(path):
                    other = part(module)
                    with self.subTest(file=relative, imports=module):
                        self.assertIn(own, RANK)
                        self.assertIn(other, RANK)
                        self.assertTrue(
                            other == own or RANK[other] < RANK[own],
                            "%s imports %s" % (relative, module))


if __name__ == "__main__":
    unittest.main()
