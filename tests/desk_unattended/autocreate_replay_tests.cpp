// Auto-Create on finder answers replayed by a stand-in finder, so that what
// the run is given is known point by point and cpfind's randomness hides no
// case: the true matches of every pair of photographs that overlap, computed
// from where the photographs were taken (a pixel's share of noise, as a
// finder's), with false matches planted among them. Each run is judged
// against the truth as the bench judges it: made right (every photograph
// placed, neighbour steps, the horizon, the lens, the span), or refused;
// never a wrong panorama with exit 0. The real corvdesk, corvweave and
// enblend, on small photographs cut from a generated scene; and answers the
// real finder gave on the Auto-Create bench, replayed whole and in part.
//
// Three tables: photographs whose EXIF focal lengths are wrong by -30 to
// +30 % (a wrong crop factor, a teleconverter the camera does not know), as
// rows and full turns, through lenses of 14 to 60 mm; spheres and two rows
// with 0, 1, 3 and 10 false matches planted (near ones, pairs of two points
// one of them false, and matches hundreds of pixels off), which must not
// make a right panorama be refused; and full turns through a fisheye taken
// for a rectilinear lens, refused for their lens.
#include <array>
#include <random>
#include <set>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;
using M3 = std::array<double, 9>;

constexpr double kDeg = M_PI / 180;

std::string formatted(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// ---- Orientations ----------------------------------------------------------
// The Panorama Tools angles of a project's image lines: an image at (y, p, r)
// turns directions of its own frame (x right, y down, z ahead) by
// R = Ry(y) Rx(p) Rz(r). Photographs cut at a yaw and pitch look there.

M3 mul(const M3& a, const M3& b) {
  M3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return m;
}
M3 tr(const M3& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }
std::array<double, 3> rotated(const M3& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
M3 pose(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw * kDeg), sy = std::sin(yaw * kDeg), cp = std::cos(pitch * kDeg),
               sp = std::sin(pitch * kDeg), cr = std::cos(roll * kDeg), sr = std::sin(roll * kDeg);
  const M3 ry{cy, 0, sy, 0, 1, 0, -sy, 0, cy}, rx{1, 0, 0, 0, cp, -sp, 0, sp, cp}, rz{cr, -sr, 0, sr, cr, 0, 0, 0, 1};
  return mul(mul(ry, rx), rz);
}
double angleOf(const M3& m) { return std::acos(std::clamp((m[0] + m[4] + m[8] - 1) / 2, -1.0, 1.0)) / kDeg; }

// The rotation nearest to m (its polar factor).
M3 nearestRotation(M3 m) {
  for (int round = 0; round < 50; ++round) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    const M3 inverse{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                     (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                     (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    const M3 it = tr(inverse);
    for (int k = 0; k < 9; ++k) m[k] = (m[k] + it[k]) / 2;
  }
  return m;
}

// ---- A set as shot -----------------------------------------------------------

struct Shot {
  std::string name;
  int width = 0, height = 0;  // pixels as stored (and shown)
  double fov = 0;             // the true lens, across the width
  int focal = 0;              // the true 35 mm equivalent focal length
  std::vector<Aim> aims;
  bool fullTurn = false;
  bool fisheye = false;  // a full-frame fisheye (equidistant): fov across its width
  // A recorded answer of the real finder: the photographs stand in as plain
  // pictures of their size (the run answers Preview: no stitch is made, the
  // project it saves is judged), or are those the finder was given.
  bool recorded = false;
  fs::path photographs;  // the photographs the finder was given (IMG_0001.jpg ...), if any

  double focalPixels() const {
    return fisheye ? width / 2.0 / (fov * kDeg / 2) : width / 2.0 / std::tan(fov * kDeg / 2);
  }
  M3 truth(std::size_t k) const { return pose(aims[k].yaw, aims[k].pitch, aims[k].roll); }
  // A pixel's direction in its camera's frame (x right, y down, z ahead).
  std::array<double, 3> direction(double x, double y) const {
    const double u = x - width / 2.0, v = y - height / 2.0, f = focalPixels();
    if (!fisheye) return {u, v, f};
    const double r = std::hypot(u, v), theta = r / f;
    if (r == 0) return {0, 0, 1};
    return {std::sin(theta) * u / r, std::sin(theta) * v / r, std::cos(theta)};
  }
  // Where a direction of the camera's frame is seen; false behind the lens.
  bool pixel(const std::array<double, 3>& d, double& x, double& y) const {
    const double f = focalPixels();
    if (!fisheye) {
      if (d[2] <= 0) return false;
      x = f * d[0] / d[2] + width / 2.0;
      y = f * d[1] / d[2] + height / 2.0;
      return true;
    }
    const double side = std::hypot(d[0], d[1]), theta = std::atan2(side, d[2]);
    if (theta > M_PI / 2 * 0.95) return false;
    x = width / 2.0 + (side > 0 ? f * theta * d[0] / side : 0);
    y = height / 2.0 + (side > 0 ? f * theta * d[1] / side : 0);
    return true;
  }
};

// The lens of a 35 mm equivalent focal length across a photograph's width,
// as corvdesk reads it from EXIF: the frame of the photograph's shape with
// the 35 mm frame's diagonal.
double fieldOfViewAt(double focal, int width, int height) {
  const double across = std::hypot(36.0, 24.0) * width / std::hypot(width, height);
  return 2 * std::atan(across / 2 / focal) / kDeg;
}

Shot shot(const std::string& name, int width, int height, int focal, std::vector<Aim> aims, bool fullTurn) {
  Shot s;
  s.name = name;
  s.width = width;
  s.height = height;
  s.focal = focal;
  s.fov = fieldOfViewAt(focal, width, height);
  s.aims = std::move(aims);
  s.fullTurn = fullTurn;
  return s;
}

std::vector<Aim> turnOf(int count, double pitch = 0, double from = 0) {
  std::vector<Aim> aims;
  for (int k = 0; k < count; ++k) aims.push_back({std::remainder(from + 360.0 * k / count, 360.0), pitch});
  return aims;
}

// The aims as a tripod head leaves them: each yaw, pitch and roll off by up
// to 1.5 degrees, and the steps between yaws uneven by up to 2.5 more (a
// full turn's by 0.8, so that its last step closes it), drawn from a seed.
std::vector<Aim> onATripod(std::vector<Aim> aims, unsigned seed, bool fullTurn) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> off(-1.5, 1.5), uneven(fullTurn ? -0.8 : -2.5, fullTurn ? 0.8 : 2.5);
  double drift = 0;
  for (std::size_t k = 0; k < aims.size(); ++k) {
    if (k > 0) drift += uneven(random);
    aims[k].yaw = std::remainder(aims[k].yaw + drift + off(random), 360.0);
    aims[k].pitch = std::clamp(aims[k].pitch + off(random), -90.0, 90.0);
    aims[k].roll = off(random);
  }
  return aims;
}

// Where pixel (x, y) of photograph i is seen in photograph j; false when
// behind it or outside it (less a margin of pixels).
bool seenIn(const Shot& s, std::size_t i, std::size_t j, double x, double y, double& X, double& Y, double margin = 0) {
  return s.pixel(rotated(mul(tr(s.truth(j)), s.truth(i)), s.direction(x, y)), X, Y) && X >= margin && Y >= margin &&
         X <= s.width - margin && Y <= s.height - margin;
}

// ---- The finder's answer -------------------------------------------------------

struct Match {
  std::size_t a = 0, b = 0;
  double x = 0, y = 0, X = 0, Y = 0;
};

// What a finder gives for every pair of photographs that overlap: up to 24
// true matches spread over the part they share (a jittered grid of the first
// photograph), each a little off (a finder's pixel of noise); a pair sharing
// a sliver gets a few.
std::vector<Match> trueMatches(const Shot& s, std::mt19937& random) {
  constexpr int kAcross = 10, kDown = 8;
  constexpr std::size_t kMost = 24;
  std::uniform_real_distribution<double> jitter(0.1, 0.9);
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<Match> out;
  for (std::size_t i = 0; i < s.aims.size(); ++i)
    for (std::size_t j = i + 1; j < s.aims.size(); ++j) {
      std::vector<Match> pair;
      for (int r = 0; r < kDown; ++r)
        for (int c = 0; c < kAcross; ++c) {
          const double x = (c + jitter(random)) * s.width / kAcross, y = (r + jitter(random)) * s.height / kDown;
          double X = 0, Y = 0;
          if (!seenIn(s, i, j, x, y, X, Y, 4)) continue;
          // Through a fisheye a finder matches details only where both
          // photographs see them alike: about as far from either's centre.
          if (s.fisheye && std::fabs(std::hypot(x - s.width / 2.0, y - s.height / 2.0) -
                                     std::hypot(X - s.width / 2.0, Y - s.height / 2.0)) > 0.1 * s.width)
            continue;
          pair.push_back({i, j, x + noise(random), y + noise(random), X, Y});
        }
      if (pair.size() < 2) continue;
      std::shuffle(pair.begin(), pair.end(), random);
      if (pair.size() > kMost) pair.resize(kMost);
      out.insert(out.end(), pair.begin(), pair.end());
    }
  return out;
}

// The number of matches of each pair (lower first).
std::map<std::pair<std::size_t, std::size_t>, int> pairCounts(const std::vector<Match>& matches) {
  std::map<std::pair<std::size_t, std::size_t>, int> out;
  for (const Match& m : matches) ++out[{std::min(m.a, m.b), std::max(m.a, m.b)}];
  return out;
}

// False matches planted among the true ones, one kind after another, each
// where a finder makes them and where the run's own clean-up leaves them:
// - a near one: a pair cut down to two points, one of them true and the other
//   a detail a few degrees off (a pair of two whose "median" is its false one);
// - a far one: a match across a pair of three or four, hundreds of pixels off
//   (alike details of the two photographs);
// - a lone match between photographs that share no view (alike details of
//   different places);
// - a far one in a pair of many.
void plantFalseMatches(const Shot& s, std::vector<Match>& matches, int count, std::mt19937& random) {
  std::uniform_real_distribution<double> inside(0.05, 0.95), unit(0, 1);
  const auto anywhere = [&](std::size_t a, std::size_t b) {
    return Match{a, b, inside(random) * s.width, inside(random) * s.height, inside(random) * s.width,
                 inside(random) * s.height};
  };
  std::set<std::pair<std::size_t, std::size_t>> spoiled;
  // Pairs by how many matches they hold, drawn in a seeded order.
  const auto pairsHolding = [&](int least, int most) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& [pair, n] : pairCounts(matches))
      if (n >= least && n <= most && !spoiled.count(pair)) out.push_back(pair);
    std::shuffle(out.begin(), out.end(), random);
    return out;
  };
  for (int k = 0; k < count; ++k) {
    switch (k % 4) {
      case 0: {  // a pair of two, one of them a few degrees off
        auto pairs = pairsHolding(3, 1000);
        if (pairs.empty()) break;
        const auto [a, b] = pairs.front();
        spoiled.insert(pairs.front());
        std::vector<Match> kept;
        bool one = false;
        for (const Match& m : matches) {
          if (m.a == a && m.b == b) {
            if (one) continue;
            one = true;
          }
          kept.push_back(m);
        }
        Match near = kept.back();
        for (const Match& m : kept)
          if (m.a == a && m.b == b) near = m;
        // Another detail about 5 degrees from the true one's partner.
        const double off = 5 * kDeg * s.focalPixels(), turn = unit(random) * 2 * M_PI;
        near.X = std::clamp(near.X + off * std::cos(turn), 2.0, s.width - 2.0);
        near.Y = std::clamp(near.Y + off * std::sin(turn), 2.0, s.height - 2.0);
        near.x = std::clamp(near.x + inside(random) * 6 - 3, 2.0, s.width - 2.0);
        kept.push_back(near);
        matches = std::move(kept);
        break;
      }
      case 1: {  // a far one across a pair of three or four
        auto pairs = pairsHolding(3, 4);
        if (pairs.empty()) pairs = pairsHolding(5, 1000);
        if (pairs.empty()) break;
        spoiled.insert(pairs.front());
        Match m = anywhere(pairs.front().first, pairs.front().second);
        m.X = m.x < s.width / 2.0 ? s.width * 0.95 : s.width * 0.05;  // across the frame
        matches.push_back(m);
        break;
      }
      case 2: {  // a lone match between photographs that share no view
        std::vector<std::pair<std::size_t, std::size_t>> apart;
        const auto counts = pairCounts(matches);
        for (std::size_t i = 0; i < s.aims.size(); ++i)
          for (std::size_t j = i + 1; j < s.aims.size(); ++j)
            if (!counts.count({i, j}) && angleOf(mul(tr(s.truth(i)), s.truth(j))) > s.fov * 1.5)
              apart.emplace_back(i, j);
        if (apart.empty()) break;
        std::uniform_int_distribution<std::size_t> pick(0, apart.size() - 1);
        const auto [a, b] = apart[pick(random)];
        matches.push_back(anywhere(a, b));
        break;
      }
      default: {  // a far one in a pair of many
        auto pairs = pairsHolding(8, 1000);
        if (pairs.empty()) break;
        spoiled.insert(pairs.front());
        matches.push_back(anywhere(pairs.front().first, pairs.front().second));
        break;
      }
    }
  }
}

// ---- Judging a run ----------------------------------------------------------------

// The degrees of yaw that the photographs of a set cover: 360 less the widest
// gap between the yaws their frames' borders reach.
double arcCovered(const Shot& s) {
  std::vector<std::pair<double, double>> spans;  // from, to (from in 0..360)
  for (std::size_t k = 0; k < s.aims.size(); ++k) {
    if (std::fabs(s.aims[k].pitch) >= 89) return 360;
    double low = 0, high = 0;
    for (int i = 0; i <= 16; ++i)
      for (const auto& [u, v] : {std::pair{i / 16.0, 0.0}, {i / 16.0, 1.0}, {0.0, i / 16.0}, {1.0, i / 16.0}}) {
        const auto d = rotated(s.truth(k), {(u - 0.5) * s.width, (v - 0.5) * s.height, s.focalPixels()});
        const double yaw = std::remainder(std::atan2(d[0], d[2]) / kDeg - s.aims[k].yaw, 360.0);
        low = std::min(low, yaw);
        high = std::max(high, yaw);
      }
    if (high - low >= 360) return 360;
    const double from = std::fmod(s.aims[k].yaw + low + 720, 360.0);
    spans.emplace_back(from, from + high - low);
  }
  std::sort(spans.begin(), spans.end());
  double widest = 0, reach = spans.front().second;
  for (std::size_t k = 1; k <= spans.size(); ++k) {
    const auto next = k < spans.size() ? spans[k] : std::pair{spans.front().first + 360, spans.front().second + 360};
    widest = std::max(widest, next.first - reach);
    reach = std::max(reach, next.second);
  }
  return 360 - widest;
}

// The direction most nearly at right angles to the photographs' true
// horizontal axes (the smallest eigenvector of the sum of their outer
// products).
std::array<double, 3> axesLevel(const Shot& s) {
  M3 a{};
  for (std::size_t k = 0; k < s.aims.size(); ++k) {
    const M3 t = s.truth(k);
    const std::array<double, 3> h{t[0], t[3], t[6]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i * 3 + j] += h[i] * h[j];
  }
  const double shift = a[0] + a[4] + a[8] + 1;
  std::array<double, 3> v{0, 1, 0};
  for (int round = 0; round < 500; ++round) {
    std::array<double, 3> w{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) w[i] += ((i == j ? shift : 0) - a[i * 3 + j]) * v[j];
    const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (int i = 0; i < 3; ++i) v[i] = w[i] / n;
  }
  return v;
}

// Empty when the project is a right panorama of the set: every photograph
// placed, every neighbour step within half a degree of the truth, the
// horizon within a degree of the level the photographs' axes give, every lens within 3 %, a full turn's panorama 360
// degrees round and a part turn's spanning the arc its photographs cover;
// otherwise what is wrong.
std::string wrongness(const Shot& s, const fs::path& project) {
  const auto images = projectLines(project, "o ");
  if (images.size() != s.aims.size())
    return std::to_string(images.size()) + " images for " + std::to_string(s.aims.size()) + " photographs";
  std::vector<M3> placed;
  std::string wrong;
  double worstLens = s.fov;
  const double firstLens = std::fabs(wordValue(images.front(), 'v') - s.fov) <= 0.03 * s.fov ? wordValue(images.front(), 'v') : s.fov;
  for (const std::string& line : images) {
    placed.push_back(pose(wordValue(line, 'y'), wordValue(line, 'p'), wordValue(line, 'r')));
    const double fov = wordValue(line, 'v');
    if (!(std::fabs(fov - s.fov) <= std::fabs(worstLens - s.fov))) worstLens = fov;
  }
  if (!(std::fabs(worstLens - s.fov) <= 0.03 * s.fov))
    wrong += "a lens of " + formatted(worstLens) + " degrees (truly " + formatted(s.fov) + "); ";
  double worst = 0;
  M3 sum{};
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const M3 across = mul(s.truth(i), tr(placed[i]));
    for (int k = 0; k < 9; ++k) sum[k] += across[k];
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const M3 trueStep = mul(tr(s.truth(i)), s.truth(j));
      if (angleOf(trueStep) > 0.95 * s.fov) continue;
      worst = std::max(worst, angleOf(mul(tr(trueStep), mul(tr(placed[i]), placed[j]))));
    }
  }
  if (worst > 0.5) wrong += "a neighbour step " + formatted(worst) + " degrees off; ";
  // The horizon against the level the photographs' own horizontal axes give
  // (the true one where they were shot level): off level by a tripod's or a
  // hand's roll, no program that does not read the pictures finds it better.
  const M3 best = nearestRotation(sum);
  const std::array<double, 3> vertical{best[1], best[4], best[7]}, level = axesLevel(s);
  const double tilt =
      std::acos(std::clamp(std::fabs(vertical[0] * level[0] + vertical[1] * level[1] + vertical[2] * level[2]), 0.0,
                           1.0)) /
      kDeg;
  if (tilt > 1) wrong += "the horizon tilted " + formatted(tilt) + " degrees; ";
  const auto panorama = projectLines(project, "p ");
  if (panorama.size() != 1) return wrong + "no panorama line";
  const double span = wordValue(panorama.front(), 'v');
  const int projection = static_cast<int>(wordValue(panorama.front(), 'f'));
  if (projection == 1 || projection == 2) {
    if (s.fullTurn && span < 359.5) wrong += "a full turn spanning " + formatted(span) + " degrees; ";
    // The panorama's degrees are its lens's: a lens a little off (within
    // 3 %) draws every photograph and the span between them alike.
    const double inTrueDegrees = span * s.fov / firstLens;
    if (!s.fullTurn && inTrueDegrees < arcCovered(s) - std::max(0.5, 0.03 * s.fov))
      wrong += "a span of " + formatted(span) + " degrees for photographs covering " + formatted(arcCovered(s)) + "; ";
  }
  return wrong;
}

class AutoCreateReplayTest : public DeskRunTest {
 protected:
  // The EXIF tags of a camera that writes this 35 mm equivalent focal length.
  static std::vector<std::string> focalLengthTags(int focal) {
    return {"-FocalLength=" + std::to_string(focal), "-FocalLengthIn35mmFormat=" + std::to_string(focal)};
  }

  // The photographs of the set in folder with the given EXIF tags (none: no
  // EXIF data), the finder's answer replayed, and the run. The photographs
  // are cut once per set; project: the name of the project the run saves.
  corv::test::RunResult run(const Shot& s, const fs::path& folder, const std::vector<std::string>& tags,
                            const std::vector<Match>& matches, fs::path& project) {
    const fs::path cut = dir / (s.name + " as cut");
    if (!fs::exists(cut) && !s.photographs.empty()) {
      fs::create_directories(cut);
      for (std::size_t k = 0; k < s.aims.size(); ++k) {
        char from[32], to[32];
        std::snprintf(from, sizeof from, "IMG_%04zu.jpg", k + 1);
        std::snprintf(to, sizeof to, "img_%04zu.jpg", k + 1);
        fs::copy_file(s.photographs / from, cut / to);
      }
    } else if (!fs::exists(cut) && s.recorded) {
      fs::create_directories(cut);
      const std::string plain = (cut / "img_0001.jpg").string();
      EXPECT_EQ(corv::test::runProgram("/usr/bin/convert", {"-size", std::to_string(s.width) + "x" +
                                                                          std::to_string(s.height),
                                                            "xc:gray50", "-quality", "50", plain})
                    .exitCode,
                0);
      for (std::size_t k = 1; k < s.aims.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%04zu.jpg", k + 1);
        fs::copy_file(plain, cut / name);
      }
    } else if (!fs::exists(cut)) {
      photographAims(dir, cut, s.aims, s.fisheye ? 120 : s.fov, 0, {}, s.width, s.height);
    }
    fs::create_directories(folder);
    std::vector<std::string> photos;
    for (std::size_t k = 0; k < s.aims.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "img_%04zu.jpg", k + 1);
      fs::copy_file(cut / name, folder / name, fs::copy_options::overwrite_existing);
      photos.push_back((folder / name).string());
    }
    if (!tags.empty()) {
      std::vector<std::string> args = {"-q", "-overwrite_original"};
      args.insert(args.end(), tags.begin(), tags.end());
      args.insert(args.end(), photos.begin(), photos.end());
      EXPECT_EQ(corv::test::runProgram("/usr/bin/exiftool", args).exitCode, 0);
    }
    std::ostringstream answer;
    answer.precision(10);
    answer << "p f2 w3000 h1500 v360 n\"TIFF_m c:LZW r:CROP\"\nm i0\n";
    for (const std::string& photo : photos)
      answer << "i w" << s.width << " h" << s.height << " f0 v50 r0 p0 y0 n\"" << photo << "\"\n";
    for (const Match& m : matches)
      answer << "c n" << m.a << " N" << m.b << " x" << m.x << " y" << m.y << " X" << m.X << " Y" << m.Y << " t0\n";
    writeFile(folder / "answer.pto", answer.str());
    // The stand-in finder writes the answer where it is asked to.
    const fs::path finder = dir / "finder";
    writeFile(finder, "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\ncp '" +
                          (folder / "answer.pto").string() + "' \"$out\"\n");
    fs::permissions(finder, fs::perms::owner_all);
    fs::create_directories(dir / "config" / "Corvanta");
    writeFile(dir / "config" / "Corvanta" / "corvdesk.ini",
              "[Plugins]\r\nautopanoSoftware=1\r\nCPFindLocation=" + finder.string() + "\r\n" +
                  (s.recorded ? "[AutoCreate]\r\nautoCreateDefaultOutputFormat=0\r\n" : ""));
    project = folder / ("img_0001-" + fs::path(photos.back()).stem().string() + ".cvn");
    return desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  }
};

// What a run ended with, for the failure messages: its exit code and the
// lines it wrote that say why it stopped.
std::string told(const corv::test::RunResult& r) {
  std::string out = "exit " + std::to_string(r.exitCode);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("utocreate") != std::string::npos || line.find("MsgBox: Warning") != std::string::npos)
      out += "\n  " + line;
  return out;
}

// The line that says why a run stopped ("" when none did).
std::string stopLine(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("Autocreate stopped") != std::string::npos) return line;
  return {};
}

// ---- Wrong EXIF focal lengths ----------------------------------------------------
// A row of five photographs 0.6 of a frame apart (fewer where five would
// cover more than 270 degrees), 720 x 480, or a full turn of as many as it
// takes at most 0.65 of a frame apart, 480 x 320, on a tripod (yaw, pitch
// and roll a little off even steps), through a lens of 14, 24 or
// 60 mm (35 mm equivalent); the EXIF data give the focal length right, or 30 %
// or 15 % shorter or longer than it is. Each run with a wrong EXIF lens is
// made right or refused naming the lens; a right EXIF lens is made right.

struct WrongExifCase {
  int focal;
  bool fullTurn;
};

void PrintTo(const WrongExifCase& c, std::ostream* out) {
  *out << c.focal << " mm, " << (c.fullTurn ? "a full turn" : "a row");
}

class AutoCreateWrongExifTest : public AutoCreateReplayTest, public ::testing::WithParamInterface<WrongExifCase> {};

TEST_P(AutoCreateWrongExifTest, TheFinderPointsWinOverAWrongExifLensOrTheRunRefuses) {
  const WrongExifCase c = GetParam();
  const int width = c.fullTurn ? 480 : 720, height = width * 2 / 3;
  const double fov = fieldOfViewAt(c.focal, width, height);
  std::vector<Aim> aims;
  if (c.fullTurn) {
    aims = turnOf(static_cast<int>(std::ceil(360 / (0.65 * fov))));
  } else {
    const int count = std::min(5, static_cast<int>((270 - fov) / (0.6 * fov)) + 1);
    for (int k = 0; k < count; ++k) aims.push_back({(k - (count - 1) / 2.0) * 0.6 * fov, 0});
  }
  const Shot s = shot(c.fullTurn ? "turn" : "row", width, height, c.focal,
                      onATripod(aims, static_cast<unsigned>(c.focal), c.fullTurn), c.fullTurn);
  for (const double factor : {1.0, 0.7, 0.85, 1.15, 1.3}) {
    const int exif = static_cast<int>(std::lround(c.focal * factor));
    SCOPED_TRACE(s.name + " of " + std::to_string(aims.size()) + " through " + std::to_string(c.focal) +
                 " mm, EXIF " + std::to_string(exif) + " mm");
    std::mt19937 random(static_cast<unsigned>(c.focal * 100 + exif));
    fs::path project;
    const auto r = run(s, dir / (s.name + std::to_string(exif)), focalLengthTags(exif), trueMatches(s, random), project);
    ASSERT_FALSE(r.timedOut);
    if (factor == 1.0) {
      ASSERT_EQ(r.exitCode, 0) << told(r);
      // The last question, written out on one line as every console message.
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("(Average Control Point Distance = ") != std::string::npos) {
          EXPECT_EQ(line.rfind("MsgBox: ", 0), 0u) << line;
        }
      }
    } else if (r.exitCode != 0) {
      EXPECT_EQ(r.exitCode, 1) << told(r);
      EXPECT_TRUE(contains(stopLine(r.out), "lens")) << told(r);
      continue;
    }
    EXPECT_EQ(wrongness(s, project), "") << told(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Lenses, AutoCreateWrongExifTest,
                         ::testing::Values(WrongExifCase{14, false}, WrongExifCase{14, true},
                                           WrongExifCase{24, false}, WrongExifCase{24, true},
                                           WrongExifCase{60, false}, WrongExifCase{60, true}),
                         [](const ::testing::TestParamInfo<WrongExifCase>& info) {
                           return std::to_string(info.param.focal) + "mm" + (info.param.fullTurn ? "FullTurn" : "Row");
                         });

// ---- An outlier on a weak pair of a turn -----------------------------------------
// Full turns of nine photographs 800 x 533 through a 50 degree lens without
// EXIF data, about 40 degrees apart on a tripod (yaw, pitch and roll a little
// off even steps, drawn from a seed): every pair of neighbours tied by up to
// two dozen true matches but the seventh and the eighth, which keep three,
// one of them 14 pixels off. A fit that serves that one bends the turn by
// degrees where the two meet; each run is made right or refused, never made
// with a step off.

TEST_F(AutoCreateReplayTest, AnOutlierOfAWeakPairDoesNotBendATurn) {
  for (unsigned seed = 0; seed < 6; ++seed) {
    Shot s = shot("stray" + std::to_string(seed), 800, 533, 50, onATripod(turnOf(9, 0, 17.0 * seed), seed, true), true);
    s.fov = 50;
    SCOPED_TRACE(s.name);
    std::mt19937 random(seed);
    std::vector<Match> matches;
    int kept = 0;
    for (const Match& m : trueMatches(s, random)) {
      const bool weak = std::min(m.a, m.b) == 6 && std::max(m.a, m.b) == 7;
      if (!weak) {
        matches.push_back(m);
      } else if (kept < 3) {
        Match w = m;
        if (kept++ == 0) {
          w.X = std::clamp(w.X + 10, 2.0, s.width - 2.0);
          w.Y = std::clamp(w.Y - 10, 2.0, s.height - 2.0);
        }
        matches.push_back(w);
      }
    }
    fs::path project;
    const auto r = run(s, dir / s.name, {}, matches, project);
    ASSERT_FALSE(r.timedOut);
    if (r.exitCode != 0) {
      EXPECT_EQ(r.exitCode, 1) << told(r);
      EXPECT_NE(stopLine(r.out), "") << told(r);
      continue;
    }
    EXPECT_EQ(wrongness(s, project), "") << told(r);
  }
}

// ---- False matches among true ones ---------------------------------------------
// Spheres (rows of six portraits or of eight landscapes at pitch 0, +45 and
// -45, a zenith and a nadir) and two rows, with 0, 1, 3 and 10 false matches
// planted in the finder's answer: each is made right, never refused for them.

struct FalseMatchCase {
  const char* name;
  std::function<Shot()> make;
};

void PrintTo(const FalseMatchCase& c, std::ostream* out) { *out << c.name; }

class AutoCreateFalseMatchTest : public AutoCreateReplayTest, public ::testing::WithParamInterface<FalseMatchCase> {};

TEST_P(AutoCreateFalseMatchTest, AFewFalseMatchesDoNotMakeARightLayoutRefused) {
  const Shot s = GetParam().make();
  for (const int count : {0, 1, 3, 10}) {
    SCOPED_TRACE(s.name + " with " + std::to_string(count) + " false matches");
    std::mt19937 random(static_cast<unsigned>(1000 + count));
    std::vector<Match> matches = trueMatches(s, random);
    plantFalseMatches(s, matches, count, random);
    fs::path project;
    const auto r = run(s, dir / (s.name + std::to_string(count)), focalLengthTags(s.focal), matches, project);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << told(r);
    EXPECT_EQ(wrongness(s, project), "") << told(r);
  }
}

std::vector<Aim> sphere(int perRow) {
  std::vector<Aim> aims;
  for (const double pitch : {0.0, 45.0, -45.0})
    for (const Aim& a : turnOf(perRow, pitch)) aims.push_back(a);
  aims.push_back({0, 90});
  aims.push_back({0, -90});
  return aims;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, AutoCreateFalseMatchTest,
    ::testing::Values(
        // 20 portraits, 78 degrees across (16 mm).
        FalseMatchCase{"Sphere20", [] { return shot("sphere20", 240, 320, 16, sphere(6), true); }},
        // 26 landscapes, 82 degrees across (20 mm).
        FalseMatchCase{"Sphere26", [] { return shot("sphere26", 320, 240, 20, sphere(8), true); }},
        // Two rows at pitch +20 and -20, six photographs each 40 degrees
        // apart, 63 degrees across (28 mm).
        FalseMatchCase{"TwoRows",
                       [] {
                         std::vector<Aim> aims;
                         for (int k = 0; k < 6; ++k)
                           for (const double pitch : {20.0, -20.0}) aims.push_back({-100.0 + 40 * k, pitch});
                         return shot("tworows", 320, 240, 28, aims, false);
                       }}),
    [](const ::testing::TestParamInfo<FalseMatchCase>& info) { return std::string(info.param.name); });

// ---- A fisheye set taken for a rectilinear lens ------------------------------------
// Full turns through a full-frame fisheye of 150 degrees across (one with a
// zenith and a nadir), whose camera writes only focal lengths (8 mm, 12 mm
// equivalent): no rectilinear lens fits the finder's points. The run
// refuses, and says it is the lens; never that the finder found no points for
// a photograph, nor that the photographs are merely not placed right.
TEST_F(AutoCreateReplayTest, AFisheyeSetTakenForARectilinearLensIsRefusedForItsLens) {
  for (const auto& [count, poles] : {std::pair{4, false}, {5, false}, {6, false}, {8, false}, {6, true}}) {
    Shot s = shot("fisheye" + std::to_string(count) + (poles ? " and poles" : ""), 1200, 800, 12, turnOf(count), true);
    s.fisheye = true;
    s.fov = 150;
    if (poles) s.aims.insert(s.aims.end(), {{0, 90}, {0, -90}});
    SCOPED_TRACE(s.name);
    std::mt19937 random(static_cast<unsigned>(count));
    fs::path project;
    const auto r = run(s, dir / s.name, {"-FocalLength=8", "-FocalLengthIn35mmFormat=12"}, trueMatches(s, random),
                       project);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << told(r);
    EXPECT_FALSE(contains(r.out, "o control points could be found")) << told(r);
    EXPECT_TRUE(contains(stopLine(r.out), "lens")) << told(r);
  }
}

// ---- Answers the real finder gave ---------------------------------------------------
// cpfind's answers recorded on sets of the Auto-Create bench (bench/autocreate.sh,
// photographs cut from a world tiled of Debian's wallpapers, the truth known),
// each replayed whole and in seeded subsets: every pair keeps a share of its
// matches drawn between 60 % and all of them, as the finder's runs differ in
// which matches come back. Each replay is made right, or refused where that is
// all the answer allows; never a wrong panorama. Photographs whose EXIF data
// give the lens say what they compare with the points on standard output.

// A recorded answer: the set as shot and the matches.
struct Recorded {
  Shot shot;
  std::vector<Match> matches;
};

Recorded readRecorded(const std::string& name) {
  Recorded r;
  r.shot.name = name;
  r.shot.recorded = true;
  std::istringstream lines(readFile(fs::path(CORV_SOURCE_DIR) / "tests/desk_unattended/finder_answers" / (name + ".txt")));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "size") words >> r.shot.width >> r.shot.height;
    else if (key == "fov") words >> r.shot.fov;
    else if (key == "turn") {
      std::string turn;
      words >> turn;
      r.shot.fullTurn = turn == "full";
    } else if (key == "aim") {
      Aim a;
      words >> a.yaw >> a.pitch;
      if (!(words >> a.roll)) a.roll = 0;
      r.shot.aims.push_back(a);
    } else if (key == "c") {
      Match m;
      words >> m.a >> m.b >> m.x >> m.y >> m.X >> m.Y;
      r.matches.push_back(m);
    }
  }
  return r;
}

// How another run of the finder might answer.
enum class Subsets {
  // Seed 0: every match. Otherwise each pair keeps each of its matches with a
  // chance drawn for the pair between 0.6 and 1.
  Usual,
  // Each pair keeps each of its matches with a chance drawn for the pair
  // between 0.3 and 1, and one pair of five or more is cut to 2 to 4 matches
  // close together (those nearest one of its matches), as the finder answers
  // for an overlap with little detail.
  Harsh,
};

std::vector<Match> seededSubset(const std::vector<Match>& all, unsigned seed, Subsets subsets) {
  if (seed == 0 && subsets == Subsets::Usual) return all;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  const double least = subsets == Subsets::Usual ? 0.6 : 0.3;
  std::map<std::pair<std::size_t, std::size_t>, double> share;
  std::vector<Match> out;
  for (const Match& m : all) {
    const auto pair = std::minmax(m.a, m.b);
    if (!share.count(pair)) share[pair] = least + (1 - least) * unit(random);
    if (unit(random) < share[pair]) out.push_back(m);
  }
  if (subsets == Subsets::Usual) return out;
  std::vector<std::pair<std::size_t, std::size_t>> many;
  for (const auto& [pair, n] : pairCounts(out))
    if (n >= 5) many.push_back(pair);
  if (many.empty()) return out;
  const auto cut = many[std::uniform_int_distribution<std::size_t>(0, many.size() - 1)(random)];
  const auto inCut = [&](const Match& m) { return std::pair{std::min(m.a, m.b), std::max(m.a, m.b)} == cut; };
  std::vector<Match> pairMatches;
  std::copy_if(out.begin(), out.end(), std::back_inserter(pairMatches), inCut);
  const Match centre = pairMatches[std::uniform_int_distribution<std::size_t>(0, pairMatches.size() - 1)(random)];
  std::sort(pairMatches.begin(), pairMatches.end(), [&](const Match& p, const Match& q) {
    return std::hypot(p.x - centre.x, p.y - centre.y) < std::hypot(q.x - centre.x, q.y - centre.y);
  });
  pairMatches.resize(std::uniform_int_distribution<std::size_t>(2, 4)(random));
  std::erase_if(out, inCut);
  out.insert(out.end(), pairMatches.begin(), pairMatches.end());
  return out;
}

// The EXIF tags of a camera writing a focal length and its 35 mm value
// ("" for none), and a focal-plane resolution (pixels an inch) that gives the
// crop factor of a photograph's sensor (0: none).
std::vector<std::string> exifTags(int focal, int focal35, double planeMultiplier, int width, int height) {
  std::vector<std::string> tags = {"-FocalLength=" + std::to_string(focal)};
  if (focal35 > 0) tags.push_back("-FocalLengthIn35mmFormat=" + std::to_string(focal35));
  if (planeMultiplier > 0) {
    const std::string r = formatted(std::hypot(width, height) / (std::hypot(36.0, 24.0) / planeMultiplier) * 25.4);
    tags.insert(tags.end(), {"-FocalPlaneXResolution=" + r, "-FocalPlaneYResolution=" + r,
                             "-FocalPlaneResolutionUnit#=2"});
  }
  return tags;
}

struct RecordedCase {
  const char* name;    // the case
  const char* answer;  // the recorded answer's file
  int focal = 0, focal35 = 0;  // EXIF (0: no EXIF data)
  double planeMultiplier = 0;  // the crop factor the focal-plane resolution gives (0: none)
  bool mayRefuse = true;       // false: the answer holds a right panorama, which must be made
  int replays = 32;            // seeds 0 to replays - 1 (seed 0 of the usual subsets: the whole answer)
  int shards = 4;              // tests the replays are dealt to (seeds shard, shard + shards, ...)
  Subsets subsets = Subsets::Usual;
  bool mostMade = true;  // most replays make the panorama (false: the subsets leave most uncertain)
  // The set of the bench whose photographs the answer is replayed on, cut as
  // the bench cuts them (nullptr: plain pictures stand in).
  const char* benchSet = nullptr;
  // What a refusal of a replay never says (nullptr: anything).
  const char* neverRefusedFor = nullptr;
};

// The photographs of a set of the Auto-Create bench, cut into work by the
// bench itself; empty when the wallpapers its worlds are tiled of are missing.
fs::path benchPhotographs(const fs::path& work, const std::string& set) {
  if (!fs::exists("/usr/share/backgrounds")) return {};
  corv::test::RunOptions o;
  o.env = {{"SETS", set}, {"BENCH_DIR", (work / "bench").string()}};
  o.timeoutSeconds = 300;
  const auto r =
      corv::test::runProgram("/bin/bash", {(fs::path(CORV_SOURCE_DIR) / "bench/autocreate.sh").string(), "0"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return work / "bench" / set;
}

// One shard of a case's replays.
struct RecordedShard {
  RecordedCase c;
  int shard = 0;
};

void PrintTo(const RecordedShard& s, std::ostream* out) { *out << s.c.name << ", shard " << s.shard; }

class AutoCreateRecordedTest : public AutoCreateReplayTest, public ::testing::WithParamInterface<RecordedShard> {};

TEST_P(AutoCreateRecordedTest, EveryReplayIsRightOrRefused) {
  const RecordedCase c = GetParam().c;
  Recorded recorded = readRecorded(c.answer);
  if (c.benchSet) {
    recorded.shot.photographs = benchPhotographs(dir, c.benchSet);
    if (recorded.shot.photographs.empty()) {
      GTEST_SKIP() << "needs /usr/share/backgrounds (scripts/bootstrap installs lomiri-wallpapers-16.04)";
    }
  }
  const Shot& s = recorded.shot;
  ASSERT_FALSE(s.aims.empty());
  ASSERT_FALSE(recorded.matches.empty());
  const std::vector<std::string> tags =
      c.focal > 0 ? exifTags(c.focal, c.focal35, c.planeMultiplier, s.width, s.height) : std::vector<std::string>{};
  int made = 0, replayed = 0;
  for (int seed = GetParam().shard; seed < c.replays; seed += c.shards) {
    SCOPED_TRACE(std::string(c.name) + ", replay " + std::to_string(seed));
    ++replayed;
    fs::path project;
    const auto r = run(s, dir / (std::string(c.answer) + std::to_string(seed)), tags,
                       seededSubset(recorded.matches, static_cast<unsigned>(seed), c.subsets), project);
    ASSERT_FALSE(r.timedOut);
    if (c.focal > 0) {
      // The comparison of the EXIF lens with the points' lens, and what the
      // run takes, on standard output.
      std::istringstream lines(r.out);
      bool said = false;
      for (std::string line; std::getline(lines, line);)
        said = said || (line.rfind("MsgBox: ", 0) == 0 && contains(line, "field of view from the EXIF data") &&
                        contains(line, " is taken"));
      EXPECT_TRUE(said) << told(r);
    }
    if (const std::string stopped = stopLine(r.out); !stopped.empty()) {
      EXPECT_TRUE(c.mayRefuse) << "a right panorama refused: " << told(r);
      if (c.neverRefusedFor) EXPECT_FALSE(contains(stopped, c.neverRefusedFor)) << told(r);
      EXPECT_EQ(r.exitCode, 1) << told(r);
      continue;
    }
    // Made: the run reached the last question and answered Preview, which
    // from the command line without a display makes no image.
    EXPECT_TRUE(contains(r.out, "Autocreate made no image: the answer was Preview")) << told(r);
    EXPECT_EQ(wrongness(s, project), "") << told(r);
    ++made;
  }
  // The answers hold a panorama: most replays make it.
  if (c.mostMade) EXPECT_GE(2 * made, replayed);
}

// Every case dealt to its shards.
std::vector<RecordedShard> shardsOf(std::initializer_list<RecordedCase> cases) {
  std::vector<RecordedShard> out;
  for (const RecordedCase& c : cases)
    for (int shard = 0; shard < c.shards; ++shard) out.push_back({c, shard});
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AutoCreateRecordedTest,
    ::testing::ValuesIn(shardsOf({
        // A full turn through a lens of 26 mm in 35 mm terms (20 mm at a crop
        // factor of 1.3) whose EXIF data give it as 58.7 degrees for 69.4:
        // a 35 mm value of another crop factor, a focal-plane resolution of a
        // smaller sensor, the two disagreeing (the 35 mm value is taken), the
        // same field of view as a 32 mm lens; and the EXIF data right.
        RecordedCase{"CropFactor35mmValue", "cropturn", 20, 32, 0},
        RecordedCase{"FocalPlaneResolution", "cropturn", 20, 0, 1.6},
        RecordedCase{"35mmValueAgainstFocalPlane", "cropturn", 20, 32, 1.3},
        RecordedCase{"SameFieldOfViewAs32mm", "cropturn", 32, 32, 0},
        RecordedCase{"ExifRight", "cropturn", 20, 26, 0, false},
        // Full turns without EXIF data, a fifth and 15 % of each photograph
        // overlapping.
        RecordedCase{"WideTurn20Percent", "turn20"}, RecordedCase{"WideTurn15Percent", "turn15"},
        // A portrait sphere at 14 mm, zenith and nadir: right, never refused.
        RecordedCase{"PortraitSphere14mm", "sphere14", 14, 14, 0, false, 24, 6},
        // A full turn of fourteen portraits with right EXIF data, which the
        // passes refine round the turn: the lens kept from the EXIF data is
        // not doubted by its earlier measurement alone. Right, never refused.
        RecordedCase{"PortraitTurn28mm", "portrait14", 28, 28, 0, false, 8, 2},
        // False matches that agree among themselves: a poster put up twice
        // either side of a turn's gap, and a pattern repeated every 23
        // degrees: the right panorama is made.
        RecordedCase{"PosterEitherSideOfAGap", "gapseam", 37, 37, 0, false, 8, 1},
        RecordedCase{"RepeatedPattern", "pattern", 29, 29, 0, false, 8, 1},
        // A row without EXIF data whose fifth and sixth photographs share
        // little but sky, tied by four matches, two of them false: arranged
        // with them kept, the layout puts the two on one spot, where their
        // pixels show different things; the first layout is right. Replayed
        // once, on the bench's own photographs.
        RecordedCase{.name = "SkyBetweenTwoPhotographs", .answer = "skyrow", .mayRefuse = false, .replays = 1,
                     .shards = 1, .benchSet = "skyrow"},
        // Shot on a tripod (yaw, pitch and roll a little off even steps):
        // rows whose EXIF data give 20 mm and the 35 mm value of another
        // camera's crop factor (58.7 degrees for 61.9), which a distortion
        // term would make up for with every step too short; a row of that
        // lens a third overlapping, which the points measure loosely; a full
        // turn without EXIF data; two rows that do not go all the way round;
        // portraits 15 % overlapping.
        RecordedCase{"CropFactorMixedIntoARowsExif", "croprow3", 20, 32, 0, true, 8, 2},
        RecordedCase{"CropFactorMixedIntoARowOfEight", "croprow8", 20, 32, 0, true, 8, 2},
        RecordedCase{"CropFactorMixedIntoARowAThirdOverlapping", "crop32", 20, 32, 0, true, 8, 2, Subsets::Usual,
                     false},
        RecordedCase{"TurnOnATripodWithoutExif", "tturn", 0, 0, 0, true, 8, 2},
        RecordedCase{.name = "TwoRowsThatDoNotGoRound", .answer = "tworow250", .replays = 8, .shards = 2,
                     .mostMade = false, .benchSet = "tworow250", .neverRefusedFor = "go all the way round"},
        RecordedCase{"PortraitsAFifteenthOverlapping", "row15p", 0, 0, 0, true, 8, 2},
    })),
    [](const ::testing::TestParamInfo<RecordedShard>& info) {
      return std::string(info.param.c.name) + "_" + std::to_string(info.param.shard);
    });

// The same answers cut harder, as the finder answers for photographs with
// less detail: shares of 30 % to all, and one pair left with a few matches
// close together. A true pair so cut is outnumbered by alike details
// elsewhere (the poster): the run refuses, naming the pairs, where the
// answer no longer tells which is which.
INSTANTIATE_TEST_SUITE_P(
    HarshAnswers, AutoCreateRecordedTest,
    ::testing::ValuesIn(shardsOf({
        RecordedCase{"PortraitSphere14mm", "sphere14", 14, 14, 0, false, 24, 6, Subsets::Harsh},
        RecordedCase{"PosterEitherSideOfAGap", "gapseam", 37, 37, 0, true, 8, 1, Subsets::Harsh, false},
        RecordedCase{"RepeatedPattern", "pattern", 29, 29, 0, true, 8, 1, Subsets::Harsh},
        RecordedCase{"CropFactor35mmValue", "cropturn", 20, 32, 0, true, 32, 4, Subsets::Harsh},
        RecordedCase{"FocalPlaneResolution", "cropturn", 20, 0, 1.6, true, 32, 4, Subsets::Harsh},
        RecordedCase{"35mmValueAgainstFocalPlane", "cropturn", 20, 32, 1.3, true, 32, 4, Subsets::Harsh},
        RecordedCase{"SameFieldOfViewAs32mm", "cropturn", 32, 32, 0, true, 32, 4, Subsets::Harsh},
        RecordedCase{"ExifRight", "cropturn", 20, 26, 0, true, 32, 4, Subsets::Harsh},
        RecordedCase{"WideTurn20Percent", "turn20", 0, 0, 0, true, 32, 4, Subsets::Harsh},
        RecordedCase{"WideTurn15Percent", "turn15", 0, 0, 0, true, 32, 4, Subsets::Harsh},
        RecordedCase{"CropFactorMixedIntoARowsExif", "croprow", 20, 32, 0, true, 8, 2, Subsets::Harsh, false},
    })),
    [](const ::testing::TestParamInfo<RecordedShard>& info) {
      return std::string(info.param.c.name) + "_" + std::to_string(info.param.shard);
    });

// Four views through a 75 degree lens 55 degrees apart without EXIF data, the
// finder's points few (18 to 20 a pair, of which the run keeps a handful):
// they measure the lens and the steps only loosely. The whole answer and its
// usual and harsh subsets are made right, or refused where the points the run
// keeps do not place the photographs precisely enough; never made a step of
// 0.8 degrees off (a lens measured 1 % long by the many points, then held
// while the few kept place the photographs: every step long with it).
INSTANTIATE_TEST_SUITE_P(
    LooseAnswers, AutoCreateRecordedTest,
    ::testing::ValuesIn(shardsOf({
        RecordedCase{"Wide75NoExif", "wide75", 0, 0, 0, true, 1, 1, Subsets::Usual, false},
        RecordedCase{"Wide75NoExif", "wide75", 0, 0, 0, true, 16, 2, Subsets::Harsh, false},
        RecordedCase{"Wide75NoExifUsual", "wide75", 0, 0, 0, true, 16, 2, Subsets::Usual, false},
    })),
    [](const ::testing::TestParamInfo<RecordedShard>& info) {
      return std::string(info.param.c.name) + (info.param.c.subsets == Subsets::Harsh ? "Harsh_" : "_") +
             std::to_string(info.param.shard);
    });

}  // namespace
}  // namespace corv::desk::test
