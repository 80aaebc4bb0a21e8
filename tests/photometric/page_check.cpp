/*
 * Writes the page into a temporary folder and has two outside programs judge it. An embedded
 * Python program comes first: it checks the structure of the HTML and copies the inline script
 * into a second file, which node then checks for syntax, so the order is fixed. A missing Python
 * skips the check, while a missing node still lets the page pass on its HTML alone. Any other
 * non-zero exit makes the page invalid, with the tool's output as the problem.
 */
#include "tests/photometric/page_check.h"

#include "tests/support/run_program.h"

namespace corv::test {
namespace {

// Open tags go on a stack, and an end tag must match the top one. A wrong end tag is reported
// without popping, so "<b><i></b>" gives an unexpected and an unclosed error. Void elements are
// never pushed because they have no end tag. Bytes that are not UTF-8 raise an exception, which
// also ends in a non-zero exit.
constexpr const char* kChecker = R"PY(
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
CHARTS = {"chart_adj_div", "chart_rc_div", "chart_vc_div", "chart_errhist_div", "chart_err_div"}

class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.scripts, self.errors, self.ids = [], [], [], set()
        self.doctype = False

    def handle_decl(self, decl):
        self.doctype = decl.lower() == "doctype html"

    def handle_starttag(self, tag, attrs):
        for key, value in attrs:
            if key == "id":
                self.ids.add(value)
            if key in ("src", "href"):
                self.errors.append("outside reference: <%s %s=%s>" % (tag, key, value))
        if tag in VOID:
            return
        self.stack.append(tag)
        if tag == "script":
            self.scripts.append("")

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.errors.append("self-closed <%s/>" % tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unexpected </%s> with open %s" % (tag, self.stack))
            return
        self.stack.pop()

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "script":
            self.scripts[-1] += data

checker = Checker()
with open(sys.argv[1], encoding="utf-8", errors="strict") as page:
    checker.feed(page.read())
checker.close()
if not checker.doctype:
    checker.errors.append("no <!DOCTYPE html>")
if checker.stack:
    checker.errors.append("unclosed %s" % checker.stack)
if len(checker.scripts) != 1:
    checker.errors.append("%d scripts" % len(checker.scripts))
missing = CHARTS - checker.ids
if missing:
    checker.errors.append("missing chart elements %s" % sorted(missing))
with open(sys.argv[2], "w", encoding="utf-8") as script:
    script.write("".join(checker.scripts))
if checker.errors:
    print("\n".join(checker.errors))
    sys.exit(1)
)PY";

constexpr int kNotFound = 127;  // env: no such program

}  // namespace

PageCheck checkSummaryPage(const std::string& page, std::string& problem) {
  TempDir dir;
  writeFile(dir / "page.html", page);
  // After -c the next arguments become sys.argv[1], the page to read, and sys.argv[2], the script
  // file to write.
  const RunResult parsed = runProgram("/usr/bin/env", {"python3", "-c", kChecker, (dir / "page.html").string(),
                                                       (dir / "page.js").string()});
  // Has to come before the general test for failure, or a missing tool would count as an invalid
  // page.
  if (parsed.exitCode == kNotFound) {
    problem = "python3 is not installed";
    return PageCheck::kSkipped;
  }
  if (parsed.exitCode != 0) {
    problem = "html.parser: " + parsed.out + parsed.err;
    return PageCheck::kInvalid;
  }
  // With --check node only parses the file and does not run it, so the page's script needs no
  // browser here.
  const RunResult node = runProgram("/usr/bin/env", {"node", "--check", (dir / "page.js").string()});
  if (node.exitCode == kNotFound) {
    problem = "node is not installed; the HTML parsed";
    return PageCheck::kValid;
  }
  if (node.exitCode != 0) {
    problem = "node --check: " + node.out + node.err;
    return PageCheck::kInvalid;
  }
  return PageCheck::kValid;
}

}  // namespace corv::test
