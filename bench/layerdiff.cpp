// Agreement of two renderings of the same layers (bench/remap.sh): pixel
// differences (RGB, 8-bit levels) over the panorama pixels where both layers
// of a pair are opaque two pixels around, summed over all pairs.
//
//   layerdiff <ours.tif> <theirs.tif> [<ours.tif> <theirs.tif> ...]
#include <algorithm>
#include <cstdio>

#include "tests/remap/layers.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: layerdiff <ours.tif> <theirs.tif> [<ours.tif> <theirs.tif> ...]\n");
    return 2;
  }
  long compared = 0;
  double sum = 0;
  int p99 = 0, largest = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    corv::test::Layer a, b;
    if (!corv::test::readLayer(argv[i], a) || !corv::test::readLayer(argv[i + 1], b)) {
      std::fprintf(stderr, "layerdiff: cannot read %s or %s\n", argv[i], argv[i + 1]);
      return 1;
    }
    const corv::test::Agreement agreement = corv::test::compareLayers(a, b, 2);
    compared += agreement.compared;
    sum += agreement.mean * static_cast<double>(agreement.compared);
    p99 = std::max(p99, agreement.p99);
    largest = std::max(largest, agreement.largest);
  }
  if (compared == 0) {
    std::fprintf(stderr, "layerdiff: the layers do not overlap\n");
    return 1;
  }
  std::printf("mean difference %.3f levels over %ld samples, worst layer's 99th percentile %d, largest %d\n",
              sum / static_cast<double>(compared), compared, p99, largest);
  return 0;
}
