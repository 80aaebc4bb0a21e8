// Stands in for the programs corvdesk starts, by the name it is called under,
// and appends one line per start to the file $CORV_RECORD: the name and every
// argument in brackets.
//   corvweave, PToptimizer  with "-o <file>": a stitcher; writes a small file there.
//                           without: an optimizer on the script file given last;
//                           also records "vars <the script's v lines>" and writes
//                           a results block (every i line as an o line, a
//                           distance of 0.5 per control point) after the script;
//                           records "pline <the p line>", and
//                           "stop file present" when the script's stop
//                           file exists as it starts.
//   xdg-open, shutdown, QRVInterpolate, anything else: records only.
// With CORV_WRITE_NOTHING set it writes no file. CORV_EXIT gives the exit code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void record(const std::string& line) {
  const char* path = std::getenv("CORV_RECORD");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

void optimize(const std::string& script) {
  if (::access((script + ".stop").c_str(), F_OK) == 0) record("stop file present");
  std::ifstream in(script, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::string vars, pLine;
  std::string results = "*\r\n### Optimized output produced by corvweave ###\r\n";
  int image = 0, point = 0;
  for (const std::string& line : lines(text)) {
    if (pLine.empty() && line.rfind("p ", 0) == 0) pLine = line;
    if (line.size() >= 1 && line[0] == 'v') vars += (vars.empty() ? "" : " |") + line.substr(1);
    if (line.rfind("i ", 0) == 0) {
      results += "# Image No " + std::to_string(image++) + ":\r\no" + line.substr(1) + "\r\n";
    }
    if (line.rfind("c ", 0) == 0) ++point;
  }
  for (int k = 0; k < point; ++k)
    results += "# CP No " + std::to_string(k) + " (Image 0 & 1, type=0):  0.5000 (0.3000, 0.4000)\r\n";
  record("pline " + pLine);
  record("vars" + vars);
  if (std::getenv("CORV_WRITE_NOTHING")) return;
  std::ofstream out(script, std::ios::binary | std::ios::app);
  out << results;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = baseName(argv[0]);
  std::string line = name;
  for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  record(line);
  const int code = std::getenv("CORV_EXIT") ? std::atoi(std::getenv("CORV_EXIT")) : 0;
  if (name != "corvweave" && name != "PToptimizer") return code;
  std::string output;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-o") output = argv[i + 1];
  if (!output.empty()) {
    if (!std::getenv("CORV_WRITE_NOTHING")) std::ofstream(output, std::ios::binary) << "JPEG";
    return code;
  }
  if (argc >= 2) optimize(argv[argc - 1]);
  return code;
}
