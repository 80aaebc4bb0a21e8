/*
 * Turns evidence gathered elsewhere into verdicts, without running an optimizer or finder itself.
 * The lens functions compare fields of view and residuals. For layouts, classifyPairs sorts the
 * weighed pairs into lists, and chooseRefinedLayout and judgeWeakPairRearrangement compare two
 * such weighings through the small list helpers. The remaining functions compare sets of control
 * points, by image pair or by photograph, or test a single refusal condition.
 */
#include "desk/project/autocreatedecisions.h"

#include <algorithm>
#include <cmath>

namespace corv::desk {

bool pointsLensFarFromExif(double pointsFov, double exifFov) {
  // The tolerance is a share of the EXIF value, not of the measured one: for 50 degrees it is 2.5,
  // so 52 agrees and 53 is far.
  return std::fabs(pointsFov - exifFov) > kExifLensTolerance * exifFov;
}

ExifLensChoice chooseLensAgainstExif(double exifFov, const std::optional<MeasuredLens>& measured,
                                     double photographWidth) {
  if (!measured) return ExifLensChoice::NoMeasure;
  if (!pointsLensFarFromExif(measured->fov, exifFov)) return ExifLensChoice::Agree;
  if (!measured->fit) return ExifLensChoice::Unclear;
  const LensComparison& fit = *measured->fit;
  // A photograph 4000 pixels wide allows a residual of 4 pixels; one 800 pixels wide would get
  // 0.8, so the floor of 1 applies.
  const double closeFit = std::max(kCloseFitFloor, kCloseFitShare * photographWidth);
  // With a measured residual of 2.0 the given lens must exceed 2.3: 2.4 takes the points' lens,
  // 2.2 stays Unclear.
  const bool fitsBetter = fit.measured <= closeFit && fit.given > kExifMisfitGain * fit.measured;
  return fitsBetter ? ExifLensChoice::PointsLens : ExifLensChoice::Unclear;
}

KeptLensCheck judgeLensWithDistortionHeld(double keptFov, const LensWithoutDistortion& lens, bool exifKept) {
  KeptLensCheck check;
  // The focal length is inversely proportional to the tangent of half the field of view, so a
  // relative shift divides that tangent. For 90 degrees and a shift of 0.25, tan 45 = 1 becomes
  // 0.8, which gives about 77.3 degrees.
  check.measuredFov = 2 * std::atan(std::tan(keptFov * M_PI / 360) / (1 + lens.focalShift)) * 180 / M_PI;
  // Both limits must be passed. A shift of 0.02 with an error of 0.004 contradicts (limit 0.016);
  // with an error of 0.006 it does not (limit 0.024).
  check.contradicted =
      std::fabs(lens.focalShift) > kLensShiftFloor && std::fabs(lens.focalShift) > kLensShiftErrors * lens.focalError;
  check.overrule = exifKept && check.contradicted && check.measuredFov >= kNarrowestLens;
  return check;
}

LayoutWeighing classifyPairs(std::vector<PairWeighed> weighed) {
  LayoutWeighing out;
  // Must precede the loop, which moves the pairs out of weighed. A pair that matches none of the
  // three tests lands in no list but still counts in this precision.
  out.precision = layoutPrecision(weighed);
  for (PairWeighed& w : weighed)
    if (layoutContradicts(w)) out.contradicted.push_back(std::move(w));
    else if (layoutContradictsWeakPair(w)) out.weak.push_back(std::move(w));
    else if (pairHasConsensus(w)) out.consensus.push_back(std::move(w));
  return out;
}

bool holdsLessClosely(double precision, double firstPrecision) {
  // The slack decides below a first precision of 1, the gain above it: 0.4 allows up to 0.9, and 2
  // allows up to 3.
  return precision > std::max(kCloserGain * firstPrecision, firstPrecision + kCloserSlack);
}

int inliersOf(const std::vector<PairWeighed>& pairs) {
  int n = 0;
  for (const PairWeighed& w : pairs) n += w.inliers;
  return n;
}

// Gives 0 for an empty list, so a layout without newly contradicted pairs passes the
// strongest-pair test in chooseRefinedLayout.
int strongestOf(const std::vector<PairWeighed>& pairs) {
  int n = 0;
  for (const PairWeighed& w : pairs) n = std::max(n, w.inliers);
  return n;
}

bool amongPairs(const std::vector<PairWeighed>& pairs, const PairWeighed& w) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const PairWeighed& o) { return o.first == w.first && o.second == w.second; });
}

RefinedLayoutDecision chooseRefinedLayout(const LayoutWeighing& first, const LayoutWeighing& second) {
  RefinedLayoutDecision out;
  for (const PairWeighed& w : second.contradicted)
    if (!amongPairs(first.contradicted, w)) out.newlyContradicted.push_back(w);
  // Equal inlier counts keep the first layout. If the first contradicted one pair of 40 inliers
  // and the second a different one of 30, the refinement passes both inlier tests, yet the new
  // pair turns the verdict into Refuse, provided the precision holds.
  const bool refined = inliersOf(second.contradicted) < inliersOf(first.contradicted) &&
                       !holdsLessClosely(second.precision, first.precision) &&
                       strongestOf(out.newlyContradicted) <= strongestOf(first.contradicted);
  out.verdict = !refined                         ? RefinedVerdict::KeepFirst
                : out.newlyContradicted.empty() ? RefinedVerdict::KeepRefined
                                                : RefinedVerdict::Refuse;
  return out;
}

WeakPairDecision judgeWeakPairRearrangement(const LayoutWeighing& first, const std::vector<PairWeighed>& held,
                                            const std::optional<LayoutWeighing>& second,
                                            const std::function<ResultVerdict()>& foldedPhotographs) {
  WeakPairDecision out;
  const auto firstAgain = [&](FirstAgainBecause because) {
    out.verdict = WeakPairVerdict::KeepFirst;
    out.because = because;
    return out;
  };
  if (!second) return firstAgain(FirstAgainBecause::Failed);
  if (!second->contradicted.empty()) return firstAgain(FirstAgainBecause::Contradicts);
  const bool holdsHeld = std::none_of(held.begin(), held.end(), [&](const PairWeighed& w) {
    return amongPairs(second->weak, w) || amongPairs(second->contradicted, w);
  });
  if (!holdsHeld) return firstAgain(FirstAgainBecause::StillBroken);
  // Asked last, after the tests that need only the lists. An empty function is allowed and leaves
  // folded at its default.
  if (foldedPhotographs) out.folded = foldedPhotographs();
  if (out.folded.found()) return firstAgain(FirstAgainBecause::Folded);
  // Any weak pair still listed here is not a held one, so holding those cost another pair.
  out.verdict = !second->weak.empty() || holdsLessClosely(second->precision, first.precision)
                    ? WeakPairVerdict::Refuse
                    : WeakPairVerdict::KeepRearranged;
  return out;
}

// Sorting the names makes points from A to B and from B to A count for the same pair.
ImagePair pairOf(const cControlPoint& cp) {
  return cp.Image1 < cp.image2 ? ImagePair(cp.Image1, cp.image2) : ImagePair(cp.image2, cp.Image1);
}

std::set<ImagePair> pairsGone(const CPCollection& before, const CPCollection& after) {
  std::set<ImagePair> gone, left;
  for (const auto& cp : after)
    if (cp->alignmentCode == 0) left.insert(pairOf(*cp));
  // A pair that lost only some of its ordinary points is still in left and is not reported.
  for (const auto& cp : before)
    if (cp->alignmentCode == 0 && !left.count(pairOf(*cp))) gone.insert(pairOf(*cp));
  return gone;
}

CPCollection withoutPairs(const CPCollection& points, const std::set<ImagePair>& pairs) {
  CPCollection kept;
  // Points with a nonzero alignmentCode stay even when their pair is listed.
  for (const auto& cp : points)
    if (cp->alignmentCode != 0 || !pairs.count(pairOf(*cp))) kept.add(cp);
  return kept;
}

bool finderComparesEveryPair(bool finderIsCPFind, const std::string& finderArguments) {
  if (!finderIsCPFind) return true;
  return finderArguments.find("--linearmatch") == std::string::npos &&
         finderArguments.find("--multirow") == std::string::npos;
}

bool averageDistanceAboveThreshold(bool checked, double average, double threshold) {
  return checked && average > threshold;
}

ImagesWithoutPoints imagesWithoutPoints(cPTObject& project, const CPCollection& found) {
  ImagesWithoutPoints out;
  std::set<std::string> foundFor;
  // A point with both ends on one photograph ties it to no other, so it does not count as found.
  for (const auto& cp : found)
    if (cp->Image1 != cp->image2) foundFor.insert({cp->Image1, cp->image2});
  std::int32_t i = 0;
  for (const auto& image : project.colImageFiles) {
    // The increment sits inside the test so that skipped photographs are numbered too.
    if (project.hasControlPoints(++i, -1)) continue;
    (foundFor.count(image->name) ? out.removed : out.unplaced).push_back(i);
  }
  return out;
}

}  // namespace corv::desk
