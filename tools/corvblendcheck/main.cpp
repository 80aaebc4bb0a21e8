// corvblendcheck: checks a blended panorama against the layers it was blended
// from, after the blender has said it succeeded (the check itself is
// described in blendcheck.h).
//
//   corvblendcheck blended.tif layer.tif...
//
// Exit code 0 when the blend holds image wherever its layers do, 1 when a
// region the layers hold is black or empty in the blend (the blender failed),
// 4 for such a region where the layers around it differ strongly in
// brightness (photographs of different exposure), 3 when the check cannot judge (a file it cannot read, or a blend whose place
// on the canvas it cannot know; it says why and does not pass the blend), 2
// without file names.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/corvblendcheck/blendcheck.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corvblendcheck blended.tif layer.tif...\n");
    return 2;
  }
  const corv::blendcheck::Result result = corv::blendcheck::checkBlend(std::vector<std::string>(argv + 1, argv + argc));
  if (result.verdict == corv::blendcheck::Verdict::sound) {
    std::printf("corvblendcheck: %s\n", result.message.c_str());
    return 0;
  }
  std::fprintf(stderr, "corvblendcheck: %s\n", result.message.c_str());
  return static_cast<int>(result.verdict);
}
