// The check of corvblendcheck: does a blended panorama hold image wherever
// the layers it was blended from do?
//
// A blender can fail without saying so: enblend's seam-line optimisation, for
// one, can leave a whole region black where the photographs hold image and
// still exit 0. The check finds such regions. Positions come from the TIFF
// position tags, so the blend and its layers may each start anywhere on the
// panorama canvas. Wherever a layer holds image (alpha at least half: the
// layers' own soft edges below that are left out by blenders too), a pixel of
// the blend is
// - lost when it is missing (outside the blend's own area) or transparent
//   (alpha 0): one such pixel fails the blend, whatever the size of the hole;
// - wrong when its alpha is below half, or when it is black where the layers
//   are clearly not: near black (no colour above 8 of 255) while the dimmest
//   covering layer is at least four times as bright and above the level of a
//   truly dark scene (10 of 255). A blend without alpha has no transparent
//   pixels: its black is wrong only where the layers are not black too.
// Wrong pixels are counted in blocks of 16 x 16 pixels of the canvas; a block
// fails when half of its pixels or more are wrong: the thin dark lines a
// multiresolution blend may draw along a sharp edge never fill half a block,
// a region the blender blackened does.
//
// Strips or tiles, contiguous or planar samples, 8-, 16- and 32-bit unsigned
// integers and 32- and 64-bit floats (all of enblend's depths) are read. Every
// size a file declares is bounded against the file itself and against the
// panorama before anything is allocated, and only regular files are opened.
// A file that cannot be read, or a blend whose place cannot be known, gives
// no verdict on the blend: the check says why instead of passing it.
#pragma once

#include <string>
#include <vector>

namespace corv::blendcheck {

enum class Verdict {
  sound = 0,        // the blend holds image wherever its layers do
  lost = 1,         // a region the layers hold is black or empty in the blend
  cannotJudge = 3,  // a file cannot be read, or the blend cannot be placed
};

struct Result {
  Verdict verdict = Verdict::cannotJudge;
  std::string message;  // one line, without the program's name
};

// paths: the blend first, then its layers (at least one).
Result checkBlend(const std::vector<std::string>& paths);

}  // namespace corv::blendcheck
