// Analysis of image-list entries into temporary pyramids, exposure grouping, the
// two fusion iterations and the combination of one level of several images.
#pragma once

#include <cstdint>
#include <string>

#include "fusion/fusion.h"
#include "fusion/pyramid.h"
#include "fusion/weights.h"

namespace corv::fusion {

// The large work buffers of a run, taken once from the page allocator.
struct Buffers {
  std::int16_t* work = nullptr;     // region-sized level image / result
  std::int16_t* half = nullptr;     // half-sized level image
  void allocate(const Rect& region);
  void release();
};

struct Run {
  Settings& s;
  Tables& tables;
  Buffers& buffers;
};

// Level at which an entry's exposure is measured.
int exposureLevel(const Settings& s);

void analyzeEntry(Run& run, Entry& entry, int number, int count);
void analyzeList(Run& run, ImageList& list);
void removePyramid(const Settings& s, const ImageList& list);

// Exposure grouping: fills the group fields, returns the number of groups.
bool similarExposures(double x, double y, double threshold);
int formGroups(const Settings& s, ImageList& list);

// Combines level `level` of the list into target (the level's size).
void combineLevel(Run& run, const ImageList& list, int level, const WeightFactors& w, int mode,
                  LevelImage& target);

// Both iterations and the final clean-up of the list.
void fuseAll(Run& run, ImageList& list);

}  // namespace corv::fusion
