// Stands in for the power-off command in tests:
//   shutdown_recorder <record file> <exit code> [words...]
// appends "shutdown" and the words as one line to the record file and ends
// with the given exit code.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream out(argv[1], std::ios::app);
  out << "shutdown";
  for (int i = 3; i < argc; ++i) out << " " << argv[i];
  out << "\n";
  return std::atoi(argv[2]);
}
