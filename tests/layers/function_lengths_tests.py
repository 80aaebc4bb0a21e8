#!/usr/bin/env python3
"""scripts/function-lengths on small files: it must measure a function from
the line of its name to its closing brace, count a lambda and a local class
as part of the function around them, not be misled by braces in comments,
strings or preprocessor lines, and with --over exit 1 exactly when it lists
a function."""
import os
import subprocess
import sys
import tempfile
import unittest

LENGTHS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "../../scripts/function-lengths"))


def body(lines):
    return "".join(f"  x += {n};\n" for n in range(lines))


def function(name, total, inner=""):
    # The name's line and the closing brace count, and so does every inner line.
    filler = total - 2 - inner.count("\n")
    return f"int {name}(int x) {{\n{inner}{body(filler)}}}\n"


class FunctionLengths(unittest.TestCase):
    def run_on(self, text, over=200):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "f.cpp")
            with open(path, "w") as f:
                f.write(text)
            r = subprocess.run([sys.executable, LENGTHS, "--over", str(over), path], capture_output=True, text=True)
            listed = [line.split()[-1] for line in r.stdout.splitlines()]
            lengths = [int(line.split()[0]) for line in r.stdout.splitlines()]
            return r.returncode, listed, lengths

    def test_the_limit_itself_passes_and_one_line_more_is_listed(self):
        code, listed, lengths = self.run_on(function("atLimit", 200) + function("overLimit", 201))
        self.assertEqual((code, listed, lengths), (1, ["overLimit"], [201]))

    def test_nothing_listed_exits_zero(self):
        self.assertEqual(self.run_on(function("shortOne", 20) + function("another", 200)), (0, [], []))

    def test_lambdas_and_local_classes_belong_to_their_function(self):
        inner = "  auto f = [&](int y) {\n    return y + 1;\n  };\n  struct Local {\n    int g() { return 2; }\n  };\n"
        code, listed, lengths = self.run_on(function("holder", 201, inner))
        self.assertEqual((code, listed, lengths), (1, ["holder"], [201]))

    def test_braces_in_comments_strings_and_preprocessor_lines_do_not_count(self):
        inner = ('  // } closes nothing\n  /* { */\n  const char* s = "}}}";\n  char c = \'}\';\n'
                 "#define OPEN {\n")
        code, listed, lengths = self.run_on(function("misleading", 201, inner))
        self.assertEqual((code, listed, lengths), (1, ["misleading"], [201]))

    def test_member_functions_in_a_class_and_namespace(self):
        text = "namespace n {\nclass C {\n public:\n" + function("member", 205) + "};\n}  // namespace n\n"
        code, listed, lengths = self.run_on(text)
        self.assertEqual(code, 1)
        self.assertEqual(lengths, [205])
        self.assertTrue(listed[0].endswith("member"), listed)


if __name__ == "__main__":
    unittest.main()
