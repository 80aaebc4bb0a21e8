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
// - blackened when it is near black (no colour above 8 of 255) where every
//   covering layer is lit there (its brightest colour at least 64 of 255): a
//   spot of three such pixels or more, side by side or corner to corner, fails
//   the blend, however thin (a band of one row) or small. The pixels at a
//   layer's edge (within one pixel of where its coverage changes) are left
//   out: where a seam meets a layer's edge enblend may blacken a pixel or a
//   short row of them, a blend that is whole to the eye. One or two lone
//   pixels elsewhere do not fail the blend either. Each pixel is judged
//   against the dimmest layer covering it, so black the layers hold too is
//   never counted;
// - wrong when its alpha is below half, or when it is black where the layers
//   are clearly not: near black while the dimmest covering layer is at least
//   four times as bright and above the level of a truly dark scene (10 of
//   255). Wrong pixels are counted in blocks of 16 x 16 pixels of the canvas;
//   a block fails when half of its pixels or more are wrong. In dim places
//   (between the dark scene and the lit level) a multiresolution blend pulls
//   the dark side of a hard edge down to black along seams between layers of
//   different exposure; a region the blender lost there fills half a block.
// A blend without alpha has no transparent pixels: its black is judged as
// black, against the layers.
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
