// Morph triangles chosen on screen, corner control points, and the morph
// lines read from C lines handed to the control points.
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

// Only triangles stored with the two names in this order match; one stored with the images the
// other way round stays.
void cPTObject::deleteAllTrianglesVisibleInImage(const std::string& visibleImagename,
                                                 const std::string& otherImageName) {
  // Counting down keeps the entries still to be visited at their numbers when one is removed; a
  // forward loop would step over the entry after each removal. Numbering starts at 1, so the
  // unsigned counter stops at 0 without wrapping and an empty collection skips the loop.
  for (std::size_t i = colTriangles.count(); i >= 1; --i) {
    const auto& t = colTriangles.item(i);
    if (t->imageName == visibleImagename && t->imageName2 == otherImageName) {
      debugOutput("Deleting triangle: " + std::to_string(i));
      colTriangles.remove(i);
    }
  }
}

// The point is tested against side 1, so x and y must be pixels of imageName. The loop does not
// stop at the first hit: where matching triangles overlap, each one containing the point goes.
void cPTObject::deleteTriangleContainingPoint(const std::string& imageName, const std::string& otherImageName,
                                              std::int32_t x, std::int32_t y) {
  for (std::size_t i = colTriangles.count(); i >= 1; --i) {
    const auto& t = colTriangles.item(i);
    if (t->imageName == imageName && t->imageName2 == otherImageName &&
        t->insideTriangle(1, static_cast<float>(x), static_cast<float>(y))) {
      debugOutput("Deleting triangle: " + std::to_string(i));
      colTriangles.remove(i);
    }
  }
}

// Unlike the deletions above, this accepts triangles stored with the two names in either order.
void cPTObject::swapImagesForTriangleContainingPoint(const std::string& imageName, const std::string& otherImageName,
                                                     std::int32_t x, std::int32_t y) {
  for (std::size_t i = colTriangles.count(); i >= 1; --i) {
    const auto t = colTriangles.item(i);
    // The side tells insideTriangle which of the triangle's two images x and y belong to; 0 means
    // another image pair. For a click in A with B as the other image, a triangle stored as (B, A)
    // gets side 2.
    int side = 0;
    if (t->imageName == imageName && t->imageName2 == otherImageName) side = 1;
    else if (t->imageName == otherImageName && t->imageName2 == imageName) side = 2;
    if (side == 0 || !t->insideTriangle(side, static_cast<float>(x), static_cast<float>(y))) continue;
    debugOutput("Swapping images for triangle: " + std::to_string(i));
    t->swapImages();
    debugOutput(t->toString());
  }
}

// A triangle is kept only while all three of its vertices still match a control point by position
// metric.
void cPTObject::removeOrphanedTriangles() {
  if (colTriangles.empty()) return;
  try {
    // Built once, since the loop changes triangles and not control points. Its keys must be the
    // same text that std::to_string gives for a position metric, or the lookups below would miss.
    const KeyedCollection<CPCollection> index = hashCPsByPositionMetric(colControlPoints);
    for (std::size_t i = colTriangles.count(); i >= 1; --i) {
      const auto& t = colTriangles.item(i);
      for (int vertex = 0; vertex <= 2; ++vertex) {
        const auto cp = t->getVertexAsControlPoint(vertex);
        // One missing vertex is enough. The break has to follow the removal: t refers to the entry
        // just removed, and a second remove(i) would hit a different triangle.
        if (!index.find(std::to_string(cp->getPositionMetric()))) {
          colTriangles.remove(i);
          break;
        }
      }
    }
  } catch (const std::exception& ex) {
    // Triangles removed before the exception stay removed.
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("removeOrphanedTriangles: " + std::to_string(e.number()) + ": " + e.description(),
                               vb::OKOnly, kProgramTitle);
  }
}

void cPTObject::addCornerControlPoints(const std::string& image1, const std::string& image2) {
  const auto* f1 = colImageFiles.find(image1);
  const auto* f2 = colImageFiles.find(image2);
  if (!f1 || !f2) {  // an image that is not in the project gets no corner points
    debugOutput("addCornerControlPoints: image not in the project");
    return;
  }
  const std::int32_t w1 = (*f1)->width, h1 = (*f1)->height, w2 = (*f2)->width, h2 = (*f2)->height;
  // Each row is x1, y1, x2, y2 for one corner, using the last pixel (size minus 1). Images of 4000
  // x 3000 and 2000 x 1000 give {3999, 2999, 1999, 999} as the third row.
  const std::int32_t corners[4][4] = {
      {0, 0, 0, 0}, {0, h1 - 1, 0, h2 - 1}, {w1 - 1, h1 - 1, w2 - 1, h2 - 1}, {w1 - 1, 0, w2 - 1, 0}};
  for (const auto& c : corners) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = image1;
    cp->image2 = image2;
    cp->x1 = c[0];
    cp->y1 = c[1];
    cp->x2 = c[2];
    cp->y2 = c[3];
    colControlPoints.add(std::move(cp));
  }
}

// Morph lines are taken two at a time and matched to the points in one forward pass over both
// collections.
void cPTObject::applyMorphToFitDataToControlPoints(const CPCollection& points, const MorphLineCollection& colMorphLines) {
  try {
    // Old lines are dropped before the checks, so an early return leaves the project's points
    // without lines instead of with stale ones.
    for (const auto& cp : this->colControlPoints) {
      cp->morphLine1.reset();
      cp->morphLine2.reset();
    }
    const std::size_t lines = colMorphLines.count();
    // An odd count would make item(m + 1) run past the end on the last round.
    if (lines % 2 != 0) {
      app().dialogs().messageBox("Error: Found an odd number of morph lines: " + std::to_string(lines), vb::OKOnly,
                                 kProgramTitle);
      return;
    }
    const std::size_t count = points.count();
    // The number of points already passed, carried over from pair to pair. It never goes back, so
    // the line pairs must come in the order of their control points.
    std::size_t k = 0;
    for (std::size_t m = 1; m <= lines; m += 2) {
      const auto& ml1 = colMorphLines.item(m);
      const auto& ml2 = colMorphLines.item(m + 1);
      if (k >= count) {
        app().dialogs().messageBox("Error: No more control points to match with MTF Line# " + std::to_string(m),
                                   vb::OKOnly, kProgramTitle);
        return;
      }
      if ((m - 1) % 100 == 0) raiseStatusUpdate("Applying morph-to-fit for ML# " + std::to_string(m - 1));
      while (k < count) {
        ++k;
        const auto& p = points.item(k);
        // Such a point is passed over without using up the current line pair.
        if (p->alignmentCode != 0) {
          debugOutput("MTF: Skipping CP# " + std::to_string(k) + " with alignment code: " +
                      std::to_string(p->alignmentCode));
          continue;
        }
        // A pair may name the images in the opposite order; the lines are then crossed, so that
        // morphLine1 still belongs to the point's Image1.
        const bool same = p->Image1 == ml1->imageName && p->image2 == ml2->imageName;
        const bool reversed = p->image2 == ml1->imageName && p->Image1 == ml2->imageName;
        if (same || reversed) {
          p->morphLine1 = same ? ml1 : ml2;
          p->morphLine2 = same ? ml2 : ml1;
          debugOutput("MTF: Assigning CP# " + std::to_string(k) + " and ML#: " + std::to_string(m));
          break;
        }
        debugOutput("MTF: Skipping CP# " + std::to_string(k) + "...no morph-to-fit data found");
      }
    }
  } catch (const std::exception& ex) {
    app().dialogs().messageBox("Error applying morph-to-fit data to control points: " + toVbError(ex).description(),
                               vb::OKOnly, kProgramTitle);
  }
}

std::int16_t cPTObject::getNumCPsForMorphToFit() const {
  std::int16_t n = 0;
  for (const auto& cp : colControlPoints)
    if (cp->useMorphToFit) ++n;
  return n;
}

void cPTObject::warnInvalidMorphToFitLines() const {
  const std::string text =
      std::string(kProgramTitle) + " found " + std::to_string(m_morph_to_fit_errors_encountered) +
      " invalid C lines in the script/project file.  " + "\r\n" +
      "C lines contain information about how the stitcher should morph a final panorama to fit all control points.  " +
      "\r\n" + "However, at least one of the coordinates specified in each of these invalid C lines lies outside the dimensions " +
      "of the final image (" + std::to_string(full_width) + " x " + std::to_string(full_height) + ")." + "\r\n" +
      "\r\n" + "You'll need to run the optimizer before creating a final image to resolve this problem.";
  app().dialogs().messageBox(text, vb::OKOnly, kProgramTitle);
}

}  // namespace corv::desk
