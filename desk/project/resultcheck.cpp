#include "desk/project/resultcheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/panogeometry.h"
#include "desk/project/startpositions.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "engine/qrvimage.h"
#include "engine/transform.h"
#include "shared/angles.h"
#include "shared/memory.h"

namespace corv::desk {
namespace {

// Distances in pixels of the photographs: a sound result on photographs of any
// size stays well within these; a folded or scattered one lies far beyond.
constexpr double kAverageShare = 0.005, kAverageFloor = 10;  // of the diagonal, at least
constexpr double kLargestShare = 0.04, kLargestFloor = 50;
// A finder's points on photographs of a right lens lie a pixel or less from
// where the optimized positions put them, the best of each pair (those the
// thinnings keep) less still. An average many times that, though within the
// limits above, is a lens that does not fit the photographs (a fisheye taken
// for a rectilinear lens bends every point off by several pixels): the
// positions it gives are wrong however well the pairs seem to agree.
constexpr double kLensMisfitShare = 0.002, kLensMisfitFloor = 2.5;  // of the diagonal, at least
// The panorama may hold at most this many times the photographs' pixels.
constexpr double kCanvasShare = 4;
// ... and no less than this share of the smallest photograph's.
constexpr double kSmallestCanvasShare = 0.1;
// The points of an image pair that tie its photographs together.
constexpr std::int32_t kLeastTyingPoints = 2;
// How far past the panorama's edge a photograph may reach (degrees of yaw):
// the sizing's own rounding.
constexpr double kEdgeSlack = 0.5;

// Groups of 0-based image positions, each photograph by its file name (its
// whole path where two photographs share a name).
std::vector<std::vector<std::string>> groupNames(const cPTObject& project,
                                                 const std::vector<std::vector<std::int32_t>>& groups) {
  cFileChecker files;
  std::vector<std::string> names;
  for (const auto& image : project.colImageFiles) names.push_back(files.ShortName(image->name));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  const bool unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (const std::int32_t image : g) {
      const auto at = static_cast<std::size_t>(image);
      if (at >= names.size()) continue;
      out.back().push_back(unique ? names[at] : project.colImageFiles.item(image + 1)->name);
    }
  }
  return out;
}

ResultVerdict verdictOf(ResultCheck check) {
  ResultVerdict v;
  v.check = check;
  return v;
}

// Photographs on one spot: their axes closer than this share of the narrower
// field of view (a bracket or focus stack taken by hand wanders a little).
constexpr double kOneSpotShare = 0.1;
// Each photograph is reduced to the mean brightness of square blocks, this
// many across; the blocks are compared in windows of this many a side.
constexpr int kBlocksAcross = 64;
constexpr int kWindow = 4;
constexpr std::size_t kWindowBlocksKept = 10;
// A window where both photographs show detail and the details do not follow
// each other (their correlation below this) shows different things; more
// than this share of such windows, and at least this many, is no stack.
constexpr double kAgreeingCorrelation = 0.5;
constexpr double kDisagreeShare = 0.06;
constexpr int kDisagreeLeast = 3;
// Two photographs are compared only where both show detail over at least
// this share of the windows they share.
constexpr double kJudgedShare = 0.25;
// A window whose brightness spreads less than this (of the brightest block)
// is plain: its correlation is noise.
constexpr double kPlainSpread = 0.004;
// A pixel within this share of the ends of its sample range has lost its
// detail to the exposure; a block with more than this share of such pixels
// tells nothing (a bracket's bright frame burns out the sky, its dark one
// blackens the shade).
constexpr double kWashedOutShare = 0.02;
constexpr double kWashedOutBlock = 0.05;


// A photograph's brightness as block means (rows top to bottom, as stored).
struct Reduced {
  int columns = 0, rows = 0;
  double block = 0;  // pixels of the photograph a block is wide
  std::vector<float> value;
  std::vector<char> washedOut;  // blocks whose detail the exposure lost (burnt out or black)

  bool washedOutAt(double x, double y) const {
    const int c = std::clamp(static_cast<int>(x / block), 0, columns - 1),
              r = std::clamp(static_cast<int>(y / block), 0, rows - 1);
    return washedOut[static_cast<std::size_t>(r) * columns + c] != 0;
  }

  // The brightness at a pixel position of the photograph, between block centres.
  std::optional<double> at(double x, double y) const {
    const double u = x / block - 0.5, v = y / block - 0.5;
    if (!(u >= 0 && v >= 0 && u <= columns - 1 && v <= rows - 1)) return std::nullopt;
    const int c = std::min(static_cast<int>(u), columns - 2), r = std::min(static_cast<int>(v), rows - 2);
    const double fu = u - c, fv = v - r;
    const auto px = [&](int cc, int rr) { return double(value[static_cast<std::size_t>(rr) * columns + cc]); };
    return (px(c, r) * (1 - fu) + px(c + 1, r) * fu) * (1 - fv) +
           (px(c, r + 1) * (1 - fu) + px(c + 1, r + 1) * fu) * fv;
  }
};

// Reads a JPEG or TIFF photograph of the size the project gives it into
// block means; false when it cannot be read (the check then has nothing to
// say about it).
bool reducePhotograph(const std::string& path, int width, int height, Reduced& out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;  // nothing that could block on opening
  engine::imagefile::Pixels pixels;
  engine::JpegHeader header;
  engine::imagefile::Result read = engine::imagefile::probeJpeg(path, header);
  read = read.ok() ? engine::imagefile::decodeJpeg(path, pixels) : engine::imagefile::decodeTiff(path, pixels);
  struct Release {
    unsigned char* data;
    ~Release() { freeAligned(data); }
  } release{pixels.data};
  if (!read.ok() || !pixels.data || pixels.channels < 3 || pixels.width != width || pixels.height != height ||
      pixels.width < kBlocksAcross || pixels.height < kWindow * 2)
    return false;
  out.block = double(pixels.width) / kBlocksAcross;
  out.columns = kBlocksAcross;
  out.rows = std::max(2, static_cast<int>(pixels.height / out.block));
  std::vector<double> sum(static_cast<std::size_t>(out.columns) * out.rows, 0.0);
  std::vector<int> count(sum.size(), 0), clipped(sum.size(), 0);
  // Burnt out: two channels at the top of the sample range; black: every
  // channel at its bottom (floating-point samples have no top).
  const double top = pixels.bytesPerSample == 1 ? 255 : pixels.bytesPerSample == 2 ? 65535 : HUGE_VAL;
  const double high = (1 - kWashedOutShare) * top, low = pixels.bytesPerSample <= 2 ? kWashedOutShare * top : 0;
  const std::size_t stride = static_cast<std::size_t>(pixels.channels) * pixels.bytesPerSample;
  const auto sample = [&](const unsigned char* p) -> double {
    switch (pixels.bytesPerSample) {
      case 1: return *p;
      case 2: return *reinterpret_cast<const std::uint16_t*>(p);
      default: return *reinterpret_cast<const float*>(p);
    }
  };
  for (int y = 0; y < pixels.height; ++y) {
    const int r = std::min(out.rows - 1, static_cast<int>(y / out.block));
    const unsigned char* row = pixels.data + static_cast<std::size_t>(y) * pixels.width * stride;
    for (int x = 0; x < pixels.width; ++x) {
      const int c = std::min(out.columns - 1, static_cast<int>(x / out.block));
      const unsigned char* p = row + static_cast<std::size_t>(x) * stride;
      const double red = sample(p), green = sample(p + pixels.bytesPerSample),
                   blue = sample(p + 2 * pixels.bytesPerSample);
      const std::size_t at = static_cast<std::size_t>(r) * out.columns + c;
      sum[at] += 0.299 * red + 0.587 * green + 0.114 * blue;
      ++count[at];
      if ((red >= high) + (green >= high) + (blue >= high) >= 2 || std::max({red, green, blue}) <= low) ++clipped[at];
    }
  }
  // On a scale of the photograph's brightest block (any sample format).
  out.value.resize(sum.size());
  out.washedOut.resize(sum.size());
  double brightest = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    out.value[k] = static_cast<float>(count[k] ? sum[k] / count[k] : 0);
    out.washedOut[k] = clipped[k] > kWashedOutBlock * count[k];
    brightest = std::max(brightest, double(out.value[k]));
  }
  if (!(brightest > 0)) return false;
  for (float& v : out.value) v = static_cast<float>(v / brightest);
  return true;
}

// A photograph's frame for mapping pixels: its orientation (the engine's
// matrix: x ahead, y to the left, z up) and its rectilinear focal length.
struct Frame {
  double width = 0, height = 0, focal = 0;
  std::array<double, 9> turn{};

  std::array<double, 3> axis() const { return {turn[0], turn[3], turn[6]}; }
  // The direction of a pixel, in the panorama's frame.
  std::array<double, 3> direction(double x, double y) const {
    const double d[3] = {focal, -(x - width / 2), -(y - height / 2)};
    return {turn[0] * d[0] + turn[1] * d[1] + turn[2] * d[2], turn[3] * d[0] + turn[4] * d[1] + turn[5] * d[2],
            turn[6] * d[0] + turn[7] * d[1] + turn[8] * d[2]};
  }
  // Where a direction lands in the photograph; false behind it.
  bool pixel(const std::array<double, 3>& w, double& x, double& y) const {
    const double c0 = turn[0] * w[0] + turn[3] * w[1] + turn[6] * w[2];
    const double c1 = turn[1] * w[0] + turn[4] * w[1] + turn[7] * w[2];
    const double c2 = turn[2] * w[0] + turn[5] * w[1] + turn[8] * w[2];
    if (c0 <= 0) return false;
    x = width / 2 - focal * c1 / c0;
    y = height / 2 - focal * c2 / c0;
    return true;
  }
};

double pearson(const std::vector<double>& a, const std::vector<double>& b, double& spreadA, double& spreadB) {
  const double n = double(a.size());
  double ma = 0, mb = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ma += a[k];
    mb += b[k];
  }
  ma /= n;
  mb /= n;
  double saa = 0, sbb = 0, sab = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    saa += (a[k] - ma) * (a[k] - ma);
    sbb += (b[k] - mb) * (b[k] - mb);
    sab += (a[k] - ma) * (b[k] - mb);
  }
  spreadA = std::sqrt(saa / n);
  spreadB = std::sqrt(sbb / n);
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

struct Disagreement {
  int shared = 0;      // windows of the first photograph that the second shows
  int windows = 0;     // ... where both show detail
  int disagreeing = 0; // ... whose details do not follow each other
};

// Compares the first photograph's windows of blocks with what the second
// shows in the same directions. The brightness of a bracket differs by the
// exposure, that of a focus stack by the blur: within a window both follow
// the same detail (a high correlation); where one photograph shows something
// the other does not, they do not.
Disagreement compareOnOneSpot(const Reduced& a, const Frame& fa, const Reduced& b, const Frame& fb) {
  struct Window {
    double spreadA, spreadB, correlation;
  };
  std::vector<Window> windows;
  std::vector<double> va, vb;
  Disagreement d;
  for (int r0 = 0; r0 + kWindow <= a.rows; r0 += kWindow)
    for (int c0 = 0; c0 + kWindow <= a.columns; c0 += kWindow) {
      va.clear();
      vb.clear();
      bool inside = true;
      for (int r = r0; r < r0 + kWindow && inside; ++r)
        for (int c = c0; c < c0 + kWindow && inside; ++c) {
          // Both photographs sampled alike: between their block centres.
          const double x = (c + 0.75) * a.block, y = (r + 0.75) * a.block;
          double xb = 0, yb = 0;
          std::optional<double> here, there;
          if (fb.pixel(fa.direction(x, y), xb, yb)) {
            here = a.at(x, y);
            there = b.at(xb, yb);
          }
          inside = here && there;
          if (!inside || a.washedOutAt(x, y) || b.washedOutAt(xb, yb)) continue;
          va.push_back(*here);
          vb.push_back(*there);
        }
      if (!inside) continue;
      ++d.shared;
      // Enough blocks whose detail neither exposure lost.
      if (va.size() < kWindowBlocksKept) continue;
      Window w{};
      w.correlation = pearson(va, vb, w.spreadA, w.spreadB);
      windows.push_back(w);
    }
  // Detail: a spread well above the photograph's plain areas (sky, a wall in
  // shade, noise), judged against the typical window of each photograph.
  const auto typical = [&](bool first) {
    std::vector<double> s;
    for (const Window& w : windows) s.push_back(first ? w.spreadA : w.spreadB);
    if (s.empty()) return 0.0;
    std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
    return s[s.size() / 2];
  };
  const double floorA = std::max(kPlainSpread, 0.25 * typical(true)),
               floorB = std::max(kPlainSpread, 0.25 * typical(false));
  for (const Window& w : windows) {
    if (!(w.spreadA > floorA && w.spreadB > floorB)) continue;
    ++d.windows;
    if (w.correlation < kAgreeingCorrelation) ++d.disagreeing;
  }
  return d;
}

}  // namespace

ResultVerdict photographsOnOneSpotDisagree(const cPTObject& project) {
  if (project.LENS_TYPE != 0) return {};  // the frames below are rectilinear
  struct Photo {
    int number;
    std::string name;
    Frame frame;
    double fov;
  };
  std::vector<Photo> photos;
  int number = 0;
  for (const auto& image : project.colImageFiles) {
    ++number;
    const double fov = project.link_FOV ? project.lens_FOV : image->lens_FOV;
    if (!image->useWhenStitching || !(fov > 0 && fov < 180) || image->width <= 0 || image->height <= 0) continue;
    Photo p{number, image->name, {}, fov};
    p.frame.width = image->width;
    p.frame.height = image->height;
    p.frame.focal = image->width / 2.0 / std::tan(fov * corv::kDegToRad / 2);
    engine::rotationMatrix(image->yaw, image->pitch, image->roll, p.frame.turn.data(), false);
    photos.push_back(std::move(p));
  }
  // Each photograph against the next one of the sequence on its spot whose
  // view the two show enough of (a bracket's brightest frame may have burnt
  // out most of it).
  std::map<int, Reduced> reduced;
  std::map<int, bool> readable;
  const auto load = [&](const Photo& p) -> const Reduced* {
    if (!readable.count(p.number))
      readable[p.number] = reducePhotograph(p.name, static_cast<int>(p.frame.width), static_cast<int>(p.frame.height),
                                            reduced[p.number]);
    return readable[p.number] ? &reduced[p.number] : nullptr;
  };
  for (std::size_t i = 0; i < photos.size(); ++i)
    for (std::size_t j = i + 1; j < photos.size(); ++j) {
      const Photo &a = photos[i], &b = photos[j];
      const auto ax = a.frame.axis(), bx = b.frame.axis();
      const double along = std::clamp(ax[0] * bx[0] + ax[1] * bx[1] + ax[2] * bx[2], -1.0, 1.0);
      if (std::acos(along) / corv::kDegToRad > kOneSpotShare * std::min(a.fov, b.fov)) continue;
      const Reduced* ra = load(a);
      const Reduced* rb = ra ? load(b) : nullptr;
      if (!ra) break;
      if (!rb) continue;
      const Disagreement d = compareOnOneSpot(*ra, a.frame, *rb, b.frame);
      debugOutput("Autocreate: images " + std::to_string(a.number) + " and " + std::to_string(b.number) +
                  " lie on one spot; " + std::to_string(d.disagreeing) + " of " + std::to_string(d.windows) +
                  " parts with detail in both (of " + std::to_string(d.shared) + ") show different things");
      if (d.windows < kJudgedShare * d.shared) continue;
      if (d.disagreeing >= kDisagreeLeast && d.disagreeing > kDisagreeShare * d.windows) {
        ResultVerdict v = verdictOf(ResultCheck::OneSpotShowsDifferentThings);
        v.first = {a.number, cFileChecker().ShortName(a.name)};
        v.second = {b.number, cFileChecker().ShortName(b.name)};
        v.count = static_cast<std::size_t>(d.disagreeing);
        v.outOf = static_cast<std::size_t>(d.windows);
        return v;
      }
      break;  // the next photograph on this spot is compared with its own next
    }
  return {};
}

namespace {

// Two photographs the layout makes overlap by at least this share of a frame
// show enough of one view that a finder comparing them finds points.
constexpr double kNeighbourShare = 0.5;
// Photographs looking within this many degrees of straight up or down take
// no part in a turn round the vertical (their yaw says nothing).
constexpr double kPolarPitch = 60;
// A frame is sampled on a grid of this many points a side.
constexpr int kShareGrid = 12;

// The share of the first frame that the second shows.
double shareShown(const Frame& a, const Frame& b) {
  int inside = 0;
  for (int r = 0; r < kShareGrid; ++r)
    for (int c = 0; c < kShareGrid; ++c) {
      const double x = (c + 0.5) * a.width / kShareGrid, y = (r + 0.5) * a.height / kShareGrid;
      double xb = 0, yb = 0;
      if (b.pixel(a.direction(x, y), xb, yb) && xb >= 0 && yb >= 0 && xb <= b.width && yb <= b.height) ++inside;
    }
  return double(inside) / (kShareGrid * kShareGrid);
}

}  // namespace

ResultVerdict layoutNotHeldByPoints(const cPTObject& project, const CPCollection& found) {
  if (project.LENS_TYPE != 0) return {};  // the frames below are rectilinear
  struct Photo {
    int number;
    std::string name;
    Frame frame;
    double yaw, pitch;  // of its axis (degrees)
  };
  std::vector<Photo> photos;
  std::map<std::string, std::size_t> at;
  cFileChecker files;
  int number = 0;
  for (const auto& image : project.colImageFiles) {
    ++number;
    const double fov = project.link_FOV ? project.lens_FOV : image->lens_FOV;
    if (!image->useWhenStitching || !(fov > 0 && fov < 180) || image->width <= 0 || image->height <= 0) continue;
    Photo p{number, files.ShortName(image->name), {}, 0, 0};
    p.frame.width = image->width;
    p.frame.height = image->height;
    p.frame.focal = image->width / 2.0 / std::tan(fov * corv::kDegToRad / 2);
    engine::rotationMatrix(image->yaw, image->pitch, image->roll, p.frame.turn.data(), false);
    const auto axis = p.frame.axis();
    p.yaw = std::atan2(axis[1], axis[0]) / corv::kDegToRad;
    p.pitch = std::asin(std::clamp(axis[2], -1.0, 1.0)) / corv::kDegToRad;
    at.emplace(image->name, photos.size());
    photos.push_back(std::move(p));
  }
  if (photos.size() < 2) return {};
  const auto named = [&](const Photo& p) { return NamedPhotograph{p.number, p.name}; };

  // Ordinary points by image pair (positions in photos, lower first).
  std::map<std::pair<std::size_t, std::size_t>, int> shared;
  for (const auto& cp : found) {
    if (cp->alignmentCode != 0) continue;
    const auto a = at.find(cp->Image1), b = at.find(cp->image2);
    if (a == at.end() || b == at.end() || a->second == b->second) continue;
    ++shared[{std::min(a->second, b->second), std::max(a->second, b->second)}];
  }
  const auto points = [&](std::size_t i, std::size_t j) {
    const auto it = shared.find({std::min(i, j), std::max(i, j)});
    return it == shared.end() ? 0 : it->second;
  };

  // Neighbours the layout makes overlap widely share points.
  const std::size_t n = photos.size();
  std::vector<std::vector<double>> share(n, std::vector<double>(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j) share[i][j] = shareShown(photos[i].frame, photos[j].frame);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double overlap = std::max(share[i][j], share[j][i]);
      if (overlap >= kNeighbourShare && points(i, j) == 0) {
        ResultVerdict v = verdictOf(ResultCheck::OverlapWithoutPoints);
        v.first = named(photos[i]);
        v.second = named(photos[j]);
        v.overlap = overlap;
        return v;
      }
    }

  // A full turn is held by a loop of pairs that goes round the vertical:
  // each pair's yaw step added up along it comes back a whole turn apart.
  // Only a panorama that spans the whole turn, sized for the layout as it
  // stands now, is judged as one (the size last taken may be that of the
  // layout before it was turned onto the arc its photographs cover).
  const YawCoverage coverage = yawCoverage(geometryOf(project));
  float span = 0, spanUnadjusted = 0, vspan = 0;
  std::int32_t width = 0, height = 0;
  const bool sized = project.determinePanoDimensions(span, spanUnadjusted, vspan, width, height);
  const bool fullTurn = coverage.fullTurn || (sized && span >= 360 && settings().autoSizePaddingFactor <= 1.0f);
  if (!fullTurn) return {};
  std::vector<std::size_t> turn;
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(photos[i].pitch) < kPolarPitch) turn.push_back(i);
  if (turn.size() < 2) return {};
  const auto tied = [&](std::size_t i, std::size_t j) {
    return points(i, j) >= kLeastTyingPoints && (share[i][j] > 0 || share[j][i] > 0);
  };
  std::vector<double> unwrapped(n, 0);
  std::vector<char> reached(n, 0);
  bool goesRound = false;
  for (const std::size_t root : turn) {
    if (reached[root] || goesRound) continue;
    reached[root] = 1;
    unwrapped[root] = photos[root].yaw;
    std::vector<std::size_t> queue{root};
    for (std::size_t q = 0; q < queue.size() && !goesRound; ++q) {
      const std::size_t u = queue[q];
      for (const std::size_t v : turn) {
        if (v == u || !tied(u, v)) continue;
        const double there = unwrapped[u] + std::remainder(photos[v].yaw - photos[u].yaw, 360.0);
        if (!reached[v]) {
          reached[v] = 1;
          unwrapped[v] = there;
          queue.push_back(v);
        } else if (std::fabs(unwrapped[v] - there) > 180) {
          goesRound = true;
          break;
        }
      }
    }
  }
  if (goesRound) return {};
  // The photographs that close the turn: going round by yaw, the neighbours
  // tied by no points, across the widest step.
  std::sort(turn.begin(), turn.end(), [&](std::size_t a, std::size_t b) { return photos[a].yaw < photos[b].yaw; });
  std::size_t from = turn.back(), to = turn.front();
  double widest = -1;
  for (std::size_t k = 0; k < turn.size(); ++k) {
    const std::size_t a = turn[k], b = turn[(k + 1) % turn.size()];
    double step = photos[b].yaw - photos[a].yaw;
    if (step <= 0) step += 360;
    if (!tied(a, b) && step > widest) {
      widest = step;
      from = a;
      to = b;
    }
  }
  ResultVerdict v = verdictOf(ResultCheck::TurnNotHeldByPoints);
  v.first = named(photos[from]);
  v.second = named(photos[to]);
  return v;
}

namespace {

// A pair's own points tell whether it is placed right only when it holds at
// least this many; and the project's typical distance needs this many points.
constexpr std::size_t kPairJudgesItself = 3;
constexpr std::size_t kLeastForTypical = 8;
// A false match lies this many times the typical distance away (the
// project's, and its own pair's), and farther than a sound result's points
// lie on average.
constexpr double kFalseFactor = 20;
// Only a few can be false matches: more than this share far off, and it is
// the layout that is wrong.
constexpr double kFalseShare = 0.1;

// The middle of the values (the mean of the two middle ones of an even count).
double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + half, values.end());
  if (values.size() % 2) return values[half];
  return (values[half] + *std::max_element(values.begin(), values.begin() + half)) / 2;
}

struct JudgedDistances {
  std::size_t discounted = 0;  // points left out as false matches
  double average = 0, largest = 0;  // of the points kept (when any was left out)
  std::map<std::pair<int, int>, std::vector<double>> byPair;  // the distances kept, by image pair (0-based)
};

// The optimizer's distances of the ordinary points, less those far beyond
// both the project's typical distance and their own pair's (a pair of a
// point or two is judged by the project's alone): the false matches among
// the true points, as long as they are few.
JudgedDistances judgedDistances(const cPTObject& project, const std::map<std::string, int>& index, double diagonal) {
  struct Point {
    std::pair<int, int> pair;
    double distance;
  };
  JudgedDistances judged;
  std::vector<Point> points;
  std::vector<double> distances;
  for (const auto& cp : project.colControlPoints) {
    if (cp->alignmentCode != 0 || cp->optimizerDistance < 0) continue;
    const auto a = index.find(cp->Image1), b = index.find(cp->image2);
    if (a == index.end() || b == index.end() || a->second == b->second) continue;
    const std::pair<int, int> pair{std::min(a->second, b->second), std::max(a->second, b->second)};
    points.push_back({pair, cp->optimizerDistance});
    distances.push_back(cp->optimizerDistance);
    judged.byPair[pair].push_back(cp->optimizerDistance);
  }
  if (points.size() < kLeastForTypical) return judged;
  const double far = std::max({kFalseFactor * medianOf(distances), kAverageFloor, kAverageShare * diagonal});
  std::map<std::pair<int, int>, double> pairFar;
  for (const auto& [pair, own] : judged.byPair)
    pairFar[pair] = own.size() >= kPairJudgesItself ? std::max(far, kFalseFactor * medianOf(own)) : far;
  std::vector<char> falseMatch(points.size(), 0);
  for (std::size_t k = 0; k < points.size(); ++k) {
    falseMatch[k] = points[k].distance > pairFar[points[k].pair];
    judged.discounted += falseMatch[k];
  }
  if (judged.discounted == 0 || static_cast<double>(judged.discounted) > kFalseShare * points.size()) {
    judged.discounted = 0;
    return judged;
  }
  judged.byPair.clear();
  double sum = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (falseMatch[k]) continue;
    sum += points[k].distance;
    judged.largest = std::max(judged.largest, points[k].distance);
    judged.byPair[points[k].pair].push_back(points[k].distance);
  }
  judged.average = sum / static_cast<double>(points.size() - judged.discounted);
  return judged;
}

}  // namespace

ResultVerdict incredibleOptimizerResult(const cPTObject& project) {
  const int n = static_cast<int>(project.colImageFiles.count());
  if (n == 0) return {};
  std::map<std::string, int> index;
  double diagonal = 0, pixels = 0;
  int k = 0;
  for (const auto& image : project.colImageFiles) {
    index.emplace(image->name, k++);
    diagonal = std::max(diagonal, std::hypot(double(image->width), double(image->height)));
    pixels += double(image->width) * double(image->height);
  }

  // Every photograph tied to the rest (images without any point are the
  // run's own question; here the groups that share none). A lone point ties
  // nothing: it fixes no turn, and a false match placed the photographs
  // beyond it wherever it says. Two or more do (the pairs' own distances
  // below tell whether they agree).
  if (const auto groups = project.imagesTiedByControlPoints(project.colControlPoints, kLeastTyingPoints);
      groups.size() > 1) {
    ResultVerdict v = verdictOf(ResultCheck::SeparateGroups);
    v.groups = groupNames(project, groups);
    return v;
  }

  // The lens: the project's when linked, else each image's own.
  std::vector<float> lenses;
  if (project.link_FOV) lenses.push_back(project.lens_FOV);
  else
    for (const auto& image : project.colImageFiles) lenses.push_back(image->lens_FOV);
  for (const float fov : lenses) {
    if (project.LENS_TYPE == 0 && !(fov > 0 && fov < 180)) {
      ResultVerdict v = verdictOf(ResultCheck::ImpossibleRectilinearLens);
      v.fieldOfView = fov;
      return v;
    }
    // The longest lenses made see about a degree and a half across: narrower,
    // the points do not tell turns apart (photographs related by a shift, as
    // scans of flat artwork are, drive the lens towards nothing).
    if (fov < kNarrowestLens) {
      ResultVerdict v = verdictOf(ResultCheck::LensNarrowerThanAnyCamera);
      v.fieldOfView = fov;
      return v;
    }
  }

  // The distances of the layout's true points: a few false matches the
  // thinnings left (alike details, hundreds of pixels off where the
  // optimizer, which gives them little weight, leaves them) say nothing of
  // the layout, and would make a right one look scattered.
  const JudgedDistances judged = judgedDistances(project, index, diagonal);
  const double average = judged.discounted ? judged.average : project.avgControlPointDist_LastOptimized;
  const double largest = judged.discounted ? judged.largest : project.maxControlPointDist_LastOptimized;
  const auto tooFar = [&](ResultCheck check, double distance, double allowed) {
    ResultVerdict v = verdictOf(check);
    v.distance = distance;
    v.allowed = allowed;
    v.falseMatchesLeftOut = judged.discounted;
    return v;
  };
  const double averageLimit = std::max(kAverageFloor, kAverageShare * diagonal);
  const double largestLimit = std::max(kLargestFloor, kLargestShare * diagonal);
  if (average > averageLimit) return tooFar(ResultCheck::PointsFarOnAverage, average, averageLimit);
  const double misfitLimit = std::max(kLensMisfitFloor, kLensMisfitShare * diagonal);
  if (project.LENS_TYPE == 0 && average > misfitLimit)
    return tooFar(ResultCheck::LensMisfitsPoints, average, misfitLimit);
  if (largest > largestLimit) return tooFar(ResultCheck::PointFar, largest, largestLimit);

  // A seam that does not close: the optimizer gives little weight to points
  // that lie far off, so a whole pair can be off while the average looks fine.
  // A pair of a point or two is judged with the project's points above: the
  // middle of two is as much the false one as the true one.
  for (const auto& [pair, distances] : judged.byPair) {
    if (distances.size() < kPairJudgesItself) continue;
    const double median = medianOf(distances);
    if (median > averageLimit) {
      ResultVerdict v = tooFar(ResultCheck::PairFar, median, averageLimit);
      v.falseMatchesLeftOut = 0;
      v.first = {pair.first + 1, cFileChecker().ShortName(project.colImageFiles.item(pair.first + 1)->name)};
      v.second = {pair.second + 1, cFileChecker().ShortName(project.colImageFiles.item(pair.second + 1)->name)};
      return v;
    }
  }

  const double canvas = double(project.full_width) * double(project.full_height);
  if (canvas > kCanvasShare * pixels) {
    ResultVerdict v = verdictOf(ResultCheck::CanvasTooLarge);
    v.width = project.full_width;
    v.height = project.full_height;
    return v;
  }
  // A fold has tiny distances: what the photographs on one spot show tells.
  return photographsOnOneSpotDisagree(project);
}

namespace {

// How many of the given points (those of the images given, 1-based, or all
// when none are given) a turn of a camera with the lens taken holds, pair by
// pair; and how many there are.
std::pair<std::size_t, std::size_t> pointsTheLensHolds(const cPTObject& project, const CPCollection& points,
                                                       const std::vector<std::int32_t>& images) {
  std::map<std::string, std::int32_t> number;
  std::int32_t n = 0;
  for (const auto& image : project.colImageFiles) number.emplace(image->name, ++n);
  const auto named = [&](std::int32_t i) {
    return images.empty() || std::find(images.begin(), images.end(), i) != images.end();
  };
  std::map<std::pair<std::int32_t, std::int32_t>, CPCollection> byPair;
  for (const auto& cp : points) {
    if (cp->alignmentCode != 0) continue;
    const auto a = number.find(cp->Image1), b = number.find(cp->image2);
    if (a == number.end() || b == number.end() || a->second == b->second) continue;
    if (!named(a->second) && !named(b->second)) continue;
    byPair[std::minmax(a->second, b->second)].add(cp);
  }
  std::size_t held = 0, total = 0;
  for (const auto& [pair, inPair] : byPair) {
    total += inPair.count();
    held += pointsAgreeingOnOneTurn(project, inPair).count();
  }
  return {held, total};
}

LensTaken lensTaken(const cPTObject& project, const std::vector<std::int32_t>& images) {
  const float fov = project.link_FOV || images.empty() ? project.lens_FOV
                                                        : project.colImageFiles.item(images.front())->lens_FOV;
  return {project.LENS_TYPE == 0, fov};
}

}  // namespace

ResultVerdict lensMisfit(const cPTObject& project, const CPCollection& found) {
  const auto [held, total] = pointsTheLensHolds(project, found, {});
  if (total == 0 || 2 * held >= total) return {};
  ResultVerdict v = verdictOf(ResultCheck::LensHoldsFewPoints);
  v.count = held;
  v.outOf = total;
  v.lens = lensTaken(project, {});
  return v;
}

ResultVerdict pointsRemovedFromImages(const cPTObject& project, const CPCollection& found,
                                      const std::vector<std::int32_t>& images) {
  if (images.empty()) return {};
  const auto [held, total] = pointsTheLensHolds(project, found, images);
  ResultVerdict v = verdictOf(2 * held < total ? ResultCheck::RemovedPointsMisfitLens
                                               : ResultCheck::RemovedPointsContradictLayout);
  v.images = images;
  v.count = held;
  v.outOf = total;
  v.lens = lensTaken(project, images);
  return v;
}

namespace {

// A match is an inlier of a relative rotation when the rotation takes it
// within this share of the first photograph's diagonal of its partner.
constexpr double kAgreeingShare = 0.01;
// A pair with at least this many inliers has consensus: scattered false
// matches seldom agree on one rotation (repeated texture that does is told
// apart by the layout that holds the other pairs).
constexpr int kStrongPair = 4;
// The layout contradicts such a pair when it puts the inliers farther from
// their partners than this many times their residual about their own
// rotation (the finder's precision on that pair: matches on plain or blurred
// detail lie several pixels off), and than this many pixels.
constexpr double kApartFactor = 3;
constexpr double kApartFloor = 4;
// The layout contradicts a pair without consensus when it puts its inliers
// this many degrees from their partners, and this many times their residual
// (no less than half a pixel).
constexpr double kWeakApartDegrees = 2, kWeakApartFactor = 10;
// A pair's inliers are imprecise when their residual is this many times the
// layout's precision on the other pairs, and this many pixels.
constexpr double kImpreciseFactor = 4, kImpreciseFloor = 2;
// The least inliers of such a pair, as precise as the other pairs', that
// stand for it.
constexpr int kLeastPreciseCore = 3;
// A point of a pair too weak to judge itself is a false match when the
// layout puts it this far from its partner (as the result check's average).
constexpr double kFalseMatchShare = 0.005, kFalseMatchFloor = 10;

using Direction = std::array<double, 3>;

double angleOf(const Direction& u, const Direction& v) {
  const Direction c{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
}

// Pixels at the middle of a photograph a radian spans there; 0 when its lens
// cannot be judged.
double pixelsPerRadian(const GeometryProject& geometry, std::size_t image) {
  const PanoImageValues& v = geometry.images[image].values;
  const double fov = geometry.link_FOV ? geometry.lens_FOV : v.lens_FOV;
  if (!(fov > 0 && fov < 180) || v.width <= 0 || v.height <= 0) return 0;
  return v.width / 2.0 / std::tan(fov * corv::kDegToRad / 2);
}

// The directions in which the layout has the two photographs of a control
// point (a its first image, b its second) see it; false when one does not map.
bool pointDirections(const GeometryProject& geometry, std::size_t a, std::size_t b, const cControlPoint& cp,
                     Direction& first, Direction& second) {
  return pixelDirection(geometry, a, cp.x1, cp.y1, first) && pixelDirection(geometry, b, cp.x2, cp.y2, second);
}

bool putApart(const PairWeighed& pair) { return pair.pixels > std::max(kApartFloor, kApartFactor * pair.own); }
bool hasConsensus(const PairWeighed& pair) { return pair.inliers >= kStrongPair && pair.spread >= kLeastOverlapSpread; }

}  // namespace

std::vector<PairWeighed> weighFinderPairs(const cPTObject& project, const CPCollection& found) {
  const GeometryProject geometry = geometryOf(project);
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < geometry.images.size(); ++k) index.emplace(geometry.images[k].name, k);
  struct Seen {
    std::vector<Direction> a, b;  // as the lower and the higher image see each match
    std::vector<std::shared_ptr<cControlPoint>> points;
    int found = 0;
  };
  std::map<std::pair<std::size_t, std::size_t>, Seen> byPair;
  for (const auto& cp : found) {
    if (cp->alignmentCode != 0) continue;
    const auto i = index.find(cp->Image1), j = index.find(cp->image2);
    if (i == index.end() || j == index.end() || i->second == j->second) continue;
    Seen& seen = byPair[std::minmax(i->second, j->second)];
    ++seen.found;
    Direction u{}, v{};
    if (!pointDirections(geometry, i->second, j->second, *cp, u, v)) continue;
    const bool swapped = i->second > j->second;
    seen.a.push_back(swapped ? v : u);
    seen.b.push_back(swapped ? u : v);
    seen.points.push_back(cp);
  }
  // A pair weighed with the inliers its relative rotation takes within
  // limit pixels of their partners (none: a share of the first photograph's diagonal).
  const auto weigh = [&](const std::pair<std::size_t, std::size_t>& pair, const Seen& seen, double limit) {
    PairWeighed w;
    w.first = static_cast<std::int32_t>(pair.first) + 1;
    w.second = static_cast<std::int32_t>(pair.second) + 1;
    w.found = seen.found;
    const double scale = pixelsPerRadian(geometry, pair.first);
    if (scale > 0) {
      const PanoImageValues& first = geometry.images[pair.first].values;
      if (!(limit > 0)) limit = kAgreeingShare * std::hypot(first.width, first.height);
      const TurnAgreement agreement = agreementOnOneTurn(seen.a, seen.b, limit / scale);
      std::vector<double> own, apart;
      for (std::size_t k = 0; k < seen.a.size(); ++k)
        if (agreement.agreeing[k]) {
          own.push_back(agreement.distances[k]);
          apart.push_back(angleOf(seen.a[k], seen.b[k]));
          w.inlierPoints.add(seen.points[k]);
        }
      w.inliers = agreement.count;
      w.own = medianOf(own) * scale;
      w.pixels = medianOf(apart) * scale;
      w.apart = medianOf(apart) / corv::kDegToRad;
      if (w.inliers >= kStrongPair) w.spread = overlapSpread(project, w.inlierPoints);
    }
    return w;
  };
  std::vector<PairWeighed> out;
  for (const auto& [pair, seen] : byPair) out.push_back(weigh(pair, seen, 0));
  // A pair whose inliers lie many times farther from their own rotation than
  // the layout holds the others may hold precise true matches beside repeated
  // texture a few pixels off (near enough to count as inliers at first):
  // where a few of them fit one rotation closely, with consensus or held by
  // the layout, they are the pair's matches, and the others go with the false
  // ones.
  const double precision = layoutPrecision(out);
  auto next = byPair.begin();
  for (PairWeighed& w : out) {
    const auto& [pair, matches] = *next++;
    if (!matchesImprecise(w, precision)) continue;
    PairWeighed core = weigh(pair, matches, std::max(kImpreciseFloor, kImpreciseFactor * precision));
    if (core.inliers < kLeastPreciseCore || !(hasConsensus(core) || !putApart(core))) continue;
    core.narrowed = true;
    w = std::move(core);
  }
  return out;
}

bool layoutContradicts(const PairWeighed& pair) { return hasConsensus(pair) && putApart(pair); }

bool pairHasConsensus(const PairWeighed& pair) { return hasConsensus(pair); }

bool layoutContradictsWeakPair(const PairWeighed& pair) {
  return pair.inliers >= 2 && !hasConsensus(pair) && pair.apart > kWeakApartDegrees &&
         pair.pixels > kWeakApartFactor * std::max(pair.own, 0.5);
}

bool layoutHolds(const PairWeighed& pair) { return pair.inliers >= 2 && !putApart(pair); }

double layoutPrecision(const std::vector<PairWeighed>& weighed) {
  std::vector<double> distances;
  for (const PairWeighed& w : weighed)
    if (hasConsensus(w) && !putApart(w)) distances.push_back(w.pixels);
  return medianOf(distances);
}

bool matchesImprecise(const PairWeighed& pair, double precision) {
  return pair.inliers >= 2 && precision > 0 && pair.own > std::max(kImpreciseFloor, kImpreciseFactor * precision);
}

CPCollection matchesToLeaveOut(const cPTObject& project, const std::vector<PairWeighed>& weighed) {
  std::set<std::pair<std::int32_t, std::int32_t>> strong, imprecise, narrowed;
  // The precise matches of the pairs narrowed to them, as the finder gave them.
  std::set<std::tuple<std::string, std::string, double, double, double, double>> precise;
  const auto key = [](const cControlPoint& cp) {
    return std::tuple{cp.Image1, cp.image2, double(cp.x1), double(cp.y1), double(cp.x2), double(cp.y2)};
  };
  const double precision = layoutPrecision(weighed);
  for (const PairWeighed& w : weighed) {
    if (hasConsensus(w)) strong.emplace(w.first, w.second);
    if (matchesImprecise(w, precision)) imprecise.emplace(w.first, w.second);
    if (w.narrowed) {
      narrowed.emplace(w.first, w.second);
      for (const auto& cp : w.inlierPoints) precise.insert(key(*cp));
    }
  }
  const GeometryProject geometry = geometryOf(project);
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < geometry.images.size(); ++k) index.emplace(geometry.images[k].name, k);
  std::set<const cControlPoint*> doomed;
  for (const auto& cp : project.colControlPoints) {
    if (cp->alignmentCode != 0) continue;
    const auto i = index.find(cp->Image1), j = index.find(cp->image2);
    if (i == index.end() || j == index.end() || i->second == j->second) continue;
    const auto [a, b] = std::minmax(i->second, j->second);
    const std::pair<std::int32_t, std::int32_t> pair{static_cast<std::int32_t>(a) + 1, static_cast<std::int32_t>(b) + 1};
    if (imprecise.count(pair) || (narrowed.count(pair) && !precise.count(key(*cp)))) {
      doomed.insert(cp.get());
      continue;
    }
    if (strong.count(pair)) continue;
    const PanoImageValues& v = geometry.images[i->second].values;
    const double scale = pixelsPerRadian(geometry, i->second);
    Direction first{}, second{};
    if (scale > 0 && pointDirections(geometry, i->second, j->second, *cp, first, second) &&
        angleOf(first, second) * scale > std::max(kFalseMatchFloor, kFalseMatchShare * std::hypot(v.width, v.height)))
      doomed.insert(cp.get());
  }
  CPCollection out, kept;
  for (const auto& cp : project.colControlPoints) (doomed.count(cp.get()) ? out : kept).add(cp);
  // What they alone tie together stays tied, for the checks to judge.
  if (out.count() == 0 || !project.tiesTheSameImages(kept, kLeastTyingPoints)) return {};
  return out;
}

ResultVerdict incredibleCanvas(const cPTObject& project) {
  double smallest = 0;
  for (const auto& image : project.colImageFiles) {
    const double pixels = double(image->width) * double(image->height);
    if (pixels > 0 && (smallest == 0 || pixels < smallest)) smallest = pixels;
  }
  const double canvas = double(project.full_width) * double(project.full_height);
  if (canvas < kSmallestCanvasShare * smallest) {
    ResultVerdict v = verdictOf(ResultCheck::CanvasTooSmall);
    v.width = project.full_width;
    v.height = project.full_height;
    return v;
  }

  // In the projections whose columns each show one yaw, a panorama of less
  // than a full turn shows the yaws within half its field of view of its centre.
  if (!projectionColumnsAreYaws(project.projection) || project.full_FOV >= 360) return {};
  const YawCoverage coverage = yawCoverage(geometryOf(project));
  if (coverage.fullTurn) {
    ResultVerdict v = verdictOf(ResultCheck::FullTurnCut);
    v.fieldOfView = project.full_FOV;
    return v;
  }
  // A padding factor below 1 is the user's own crop.
  const double padding = std::min(1.0, double(settings().autoSizePaddingFactor));
  if (padding > 0 && coverage.reach > project.full_FOV / 2 / padding + kEdgeSlack) {
    ResultVerdict v = verdictOf(ResultCheck::PhotographsCut);
    v.fieldOfView = project.full_FOV;
    v.reach = coverage.reach;
    return v;
  }
  return {};
}

}  // namespace corv::desk
