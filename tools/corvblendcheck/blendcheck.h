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
//   covering layer shows image a viewer sees (its brightest colour at least
//   32 of 255): a spot of three such pixels or more, side by side or corner to
//   corner, fails the blend, however thin (a band of one row) or small, in
//   dim places as in bright ones. Each pixel is judged against the dimmest
//   layer covering it, so black the layers hold too is never counted, nor is
//   the blend's black where the layers are darker than that: a multiresolution
//   blend darkens such content by a few levels on its own (near-black ground
//   at a sphere's nadir), more where the layers' exposures differ. One or two
//   lone pixels do not fail the blend, nor do the blender's own edges: the
//   pixels within one pixel of where a layer's coverage changes (where a seam
//   meets a layer's edge enblend may blacken a pixel or a short row of them)
//   and those within 12 pixels of where no layer holds image, the
//   panorama's rim (enblend pulls it towards black, most where one layer's
//   edge meets another's side, and in float blends rings below zero there);
// - wrong when its alpha is below half: wrong pixels are counted in blocks
//   of 16 x 16 pixels of the canvas, and a block fails when half of its
//   pixels or more are wrong.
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
  lostWhereExposuresDiffer = 4,  // lost, where the layers around the first failed place differ strongly in brightness
};

struct Result {
  Verdict verdict = Verdict::cannotJudge;
  std::string message;  // one line, without the program's name
};

// paths: the blend first, then its layers (at least one).
Result checkBlend(const std::vector<std::string>& paths);

}  // namespace corv::blendcheck
