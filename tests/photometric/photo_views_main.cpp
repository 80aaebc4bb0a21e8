// corvphotoviews <folder>: writes the standard photometric test views and an
// optimizer script "optimize.txt" for them into the folder (for the summary
// screenshot script).
#include <cstdio>
#include <fstream>

#include "tests/photometric/photo_views.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvphotoviews <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  const corv::test::PhotoViewSet set = corv::test::standardViewSet();
  if (!corv::test::writePhotoViews(folder, set)) {
    std::fprintf(stderr, "corvphotoviews: cannot write the views into %s\n", folder.c_str());
    return 1;
  }
  std::ofstream script(folder / "optimize.txt", std::ios::binary);
  script << corv::test::photoScriptHead(folder, set, {}, true);
  script << "v X1 X2 Y1 Z1 Y2 Z2 V0\n";
  script << "x b1 n200 e2000\n";
  if (!script) return 1;
  std::printf("%s\n", (folder / "optimize.txt").c_str());
  return 0;
}
