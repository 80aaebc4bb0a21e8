#!/usr/bin/env python3
"""scripts/check-layers on small trees: a tree whose includes all go down
passes; each case adds one file to it and must fail naming exactly that
file's wrong include (or pass, for includes the order allows)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "../../scripts/check-layers"))

ORDER = """\
# layer: low
# layer: mid side
# layer: top/a
# layer: top/b
# layer: top/main.cpp
# any layer: tests
cmake_minimum_required(VERSION 3.25)
"""

# Every include here goes down or stays in its folder.
CLEAN = {
    "low/l.h": "#pragma once\n",
    "low/l.cpp": '#include "low/l.h"\n#include <vector>\n',
    "mid/m.h": '#pragma once\n#include "low/l.h"\n',
    "mid/m.cpp": '#include "m.h"\n#include "generated_version.h"\n',
    "side/s.h": '#include "../low/l.h"\n',
    "top/a/a.h": '#include "mid/m.h"\n#include "side/s.h"\n',
    "top/a/gui/g.h": '#include "top/a/a.h"\n',
    "top/b/b.h": '#include "top/a/gui/g.h"\n',
    "top/main.cpp": '#include "top/b/b.h"\n',
    "tests/support/s.h": '#include "top/b/b.h"\n',
    "tests/t.cpp": '#include "top/main.cpp"\n#include "support/s.h"\n',
}

# (file added, its text, the reports expected: empty when it must pass)
CASES = [
    ("mid/up.cpp", '#include "low/l.h"\n\n#include "top/a/a.h"\n',
     ["mid/up.cpp:3: includes top/a/a.h (up from mid to top/a)"]),
    ("mid/side.cpp", '#include "side/s.h"\n',
     ["mid/side.cpp:1: includes side/s.h (sideways from mid to side)"]),
    ("top/a/gui/w.cpp", '// the window\n#include "../../b/b.h"\n',
     ["top/a/gui/w.cpp:2: includes top/b/b.h (up from top/a to top/b)"]),
    ("low/m.cpp", '#  include "top/main.cpp"\n',
     ["low/m.cpp:1: includes top/main.cpp (up from low to top/main.cpp)"]),
    ("low/t.cpp", '#include "tests/support/s.h"\n',
     ["low/t.cpp:1: includes tests/support/s.h (from low into test code)"]),
    ("top/c/c.cpp", '#include "low/l.h"\n',
     ["top/c/c.cpp: has no place in the layer order"]),
    ("top/b/unplaced.cpp", '#include "top/c/c.h"\n',
     ["top/b/unplaced.cpp:1: includes top/c/c.h, which has no place in the layer order",
      "top/c/c.h: has no place in the layer order"]),
    ("top/b/ok.cpp", '#include "top/b/b.h"\n#include "top/a/gui/g.h"\n#include "low/l.h"\n', []),
    ("tests/anything.cpp", '#include "top/main.cpp"\n#include "low/l.h"\n', []),
]


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(ORDER)
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines(), done.stderr


class CheckLayers(unittest.TestCase):
    def test_a_tree_whose_includes_go_down_passes(self):
        code, out, err = run(CLEAN)
        self.assertEqual(code, 0, out + [err])
        self.assertEqual(out, ["check-layers: 9 files, every include goes down"])

    def test_each_wrong_include_is_named_by_file_and_line(self):
        for path, text, expected in CASES:
            with self.subTest(path=path):
                tree = dict(CLEAN)
                tree[path] = text
                if path == "top/b/unplaced.cpp":
                    tree["top/c/c.h"] = "#pragma once\n"
                code, out, err = run(tree)
                if expected:
                    self.assertEqual(code, 1, out)
                    self.assertEqual(sorted(out), sorted(expected))
                    self.assertIn("against the layer order", err)
                else:
                    self.assertEqual(code, 0, out + [err])

    def test_without_an_order_it_refuses(self):
        with tempfile.TemporaryDirectory() as root:
            open(os.path.join(root, "CMakeLists.txt"), "w").close()
            done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("no '# layer:' lines", done.stderr)


if __name__ == "__main__":
    unittest.main()
