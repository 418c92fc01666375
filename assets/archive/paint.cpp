// Painting toolkit of the archive generator (see paint.h).
#include "assets/archive/paint.h"

#include <algorithm>
#include <map>

namespace paint {

// Turns geometry and noise into numbers a painter can shade with, then brings true-colour results
// down to 6-bit palette entries. For lettering, sdWord looks up each letter, sdLine walks its
// polylines and sdBar measures each stroke, with the smallest distance winning at each level. For
// colour, ditherToPalette asks nearestEntry for each pixel and passes the remaining error on,
// while medianCut derives a palette from samples. The letter table, built on first use and
// constant afterwards, is the only shared state, so calls may come in any order.
Dac toDac(Rgb c) {
  // Clamping before scaling makes out-of-range colours saturate instead of wrapping in the byte;
  // 0.5 becomes 31.5 and rounds to 32.
  auto channel = [](double v) { return uint8_t(std::lround(clamp01(v) * 63.0)); };
  return {channel(c.r), channel(c.g), channel(c.b)};
}
Rgb fromDac(Dac d) { return {d[0] / 63.0, d[1] / 63.0, d[2] / 63.0}; }

// ---- noise -------------------------------------------------------------------------------

double hashNoise(int x, int y, uint32_t seed) {
  // The arithmetic is unsigned so that overflow wraps in a defined way and negative coordinates
  // hash the same everywhere.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

double valueNoise(double x, double y, uint32_t seed) {
  // Rounding down, not towards zero, keeps the weights in 0..1 below the origin: x = -0.25 gives
  // ix = -1 and fx = 0.75.
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  double a = hashNoise(ix, iy, seed), b = hashNoise(ix + 1, iy, seed);
  double c = hashNoise(ix, iy + 1, seed), d = hashNoise(ix + 1, iy + 1, seed);
  return lerp(lerp(a, b, sx), lerp(c, d, sx), sy);
}

double fbm(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, amplitude = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * valueNoise(x, y, seed + uint32_t(o) * 101u);
    norm += amplitude;
    x = x * 2.03 + 17.1;
    y = y * 2.03 - 9.7;
    amplitude *= 0.5;
  }
  // Dividing by the summed amplitudes keeps the result in 0..1; three octaves sum to 0.875. At
  // least one octave is needed, or the divisor is zero.
  return sum / norm;
}

// ---- distances ---------------------------------------------------------------------------

double sdSegment(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  double len2 = vx * vx + vy * vy;
  // Clamping t keeps the nearest point on the segment: from (0,0) to (4,0), the point (6,0) gives
  // 1.5, cut to 1, so the distance is 2. A segment of no length measures to a.
  double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
  double dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

double sdBox(double px, double py, double cx, double cy, double hw, double hh) {
  double dx = std::fabs(px - cx) - hw, dy = std::fabs(py - cy) - hh;
  double ox = std::max(dx, 0.0), oy = std::max(dy, 0.0);
  // The first term is zero inside and the second zero outside. With half sizes 2 and 1, offset
  // (5,5) gives 5 and the centre gives -1.
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0);
}

double sdCircle(double px, double py, double cx, double cy, double r) {
  return std::hypot(px - cx, py - cy) - r;
}

double sdEllipse(double px, double py, double cx, double cy, double rx, double ry) {
  // A scaled circle: exact on the axes, close enough elsewhere for shading.
  double dx = (px - cx) / rx, dy = (py - cy) / ry;
  double k = std::sqrt(dx * dx + dy * dy);
  return (k - 1.0) * std::min(rx, ry);
}

double sdPolygon(double px, double py, const std::vector<std::array<double, 2>>& pts) {
  double d = 1e30;
  bool inside = false;
  size_t n = pts.size();
  // Starting j at the last point includes the closing edge, so callers need not repeat the first
  // point. An empty list skips the loop and returns 1e30.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const auto& a = pts[i];
    const auto& b = pts[j];
    d = std::min(d, sdSegment(px, py, a[0], a[1], b[0], b[1]));
    // Comparing with > on both ends counts a shared vertex once and rejects horizontal edges,
    // which also keeps the division away from zero.
    if (((a[1] > py) != (b[1] > py)) && (px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]))
      inside = !inside;
  }
  return inside ? -d : d;
}

// ---- stroke alphabet ---------------------------------------------------------------------

namespace {

using Line = std::vector<std::array<double, 2>>;

Letter make(double advance, std::vector<Line> lines) { return Letter{advance, std::move(lines)}; }

const std::map<char, Letter>& alphabet() {
  static const std::map<char, Letter> letters = {
      {'A', make(4, {{{0, 6}, {0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 6}}, {{0, 3.5}, {4, 3.5}}})},
      {'B', make(4, {{{0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}},
                     {{3, 3}, {4, 4}, {4, 5}, {3, 6}, {0, 6}, {0, 0}}})},
      {'C', make(4, {{{4, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {4, 6}}})},
      {'D', make(4, {{{0, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {0, 6}, {0, 0}}})},
      {'E', make(4, {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}})},
      {'F', make(4, {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}})},
      {'G', make(4, {{{4, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {4, 6}, {4, 3}, {2, 3}}})},
      {'H', make(4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}})},
      {'I', make(0, {{{0, 0}, {0, 6}}})},
      {'J', make(4, {{{4, 0}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}})},
      {'K', make(4, {{{0, 0}, {0, 6}}, {{0, 3}, {1.5, 3}, {4, 0}}, {{1.5, 3}, {4, 6}}})},
      {'L', make(4, {{{0, 0}, {0, 6}, {4, 6}}})},
      {'M', make(5, {{{0, 6}, {0, 0}, {2.5, 3}, {5, 0}, {5, 6}}})},
      {'N', make(4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}})},
      {'O', make(4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}})},
      {'P', make(4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}})},
      {'Q', make(4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}},
                     {{2.5, 4.5}, {4, 6}}})},
      {'R', make(4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{3, 3}, {4, 4}, {4, 6}}})},
      {'S', make(4, {{{4, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {0, 6}}})},
      {'T', make(4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}})},
      {'U', make(4, {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}})},
      {'V', make(4, {{{0, 0}, {0, 3}, {2, 6}, {4, 3}, {4, 0}}})},
      {'W', make(5, {{{0, 0}, {0, 6}, {2.5, 3}, {5, 6}, {5, 0}}})},
      {'X', make(4, {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}})},
      {'Y', make(4, {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}})},
      {'Z', make(4, {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}})},
      {'-', make(3, {{{0, 3}, {3, 3}}})},
      {' ', make(2, {})},
  };
  return letters;
}

// Distance to an oriented bar from a to b of half thickness h, extended by ea before a and eb
// past b (square ends).
double sdBar(double px, double py, std::array<double, 2> a, std::array<double, 2> b, double h, double ea,
             double eb) {
  double vx = b[0] - a[0], vy = b[1] - a[1];
  double len = std::sqrt(vx * vx + vy * vy);
  if (len == 0) return sdBox(px, py, a[0], a[1], h, h);
  double ux = vx / len, uy = vy / len;
  double wx = px - a[0], wy = py - a[1];
  double along = wx * ux + wy * uy, across = -wx * uy + wy * ux;
  // The bar runs from -ea to len + eb, so uneven extensions shift its centre: len 4, ea 0, eb 1
  // gives centre 2.5 and half length 2.5, covering 0..5.
  double mid = (len + eb - ea) / 2;
  return sdBox(along, across, mid, 0, (len + ea + eb) / 2, h);
}

bool rightAngle(std::array<double, 2> a, std::array<double, 2> m, std::array<double, 2> b) {
  double ax = a[0] - m[0], ay = a[1] - m[1], bx = b[0] - m[0], by = b[1] - m[1];
  double dot = ax * bx + ay * by;
  return std::fabs(dot) < 1e-6 * std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by)) + 1e-9;
}

double sdLine(const Line& line, double px, double py, double h) {
  size_t n = line.size();
  bool closed = n > 2 && line.front() == line.back();
  double d = 1e30;
  for (size_t i = 0; i + 1 < n; ++i) {
    // At a free end or a right-angled joint the bars meet square; other joints get a round
    // patch so chamfers stay smooth on the outside.
    auto extension = [&](size_t at, size_t other) {
      bool end = (at == 0 || at == n - 1);
      if (end && !closed) return h;
      // In a closed line the first and last points coincide, so the neighbour lookup steps over
      // the duplicate. For the seven points of D, both index 0 and index 6 have neighbours 5 and
      // 1.
      size_t prev = (at == 0) ? n - 2 : at - 1;
      size_t next = (at == n - 1) ? 1 : at + 1;
      size_t neighbour = (other == next) ? prev : next;
      return rightAngle(line[neighbour], line[at], line[other]) ? h : 0.0;
    };
    double ea = extension(i, i + 1), eb = extension(i + 1, i);
    d = std::min(d, sdBar(px, py, line[i], line[i + 1], h, ea, eb));
    // Testing just the far end is enough: each joint is the far end of one bar, and the last bar
    // of a closed line ends at its start.
    if (eb == 0) d = std::min(d, sdCircle(px, py, line[i + 1][0], line[i + 1][1], h));
  }
  return d;
}

}  // namespace

const Letter& letterShape(char c) {
  const auto& letters = alphabet();
  auto it = letters.find(c);
  // Characters without a shape, lower case included, become a space, so the table must keep its '
  // ' entry or at() throws.
  return it == letters.end() ? letters.at(' ') : it->second;
}

double wordWidth(const std::string& word, double gap, double weight) {
  double w = 0;
  // Adding the weight turns the ink gap into a spacing of centre lines, and the last letter adds
  // none: "HI" with gap 1 and weight 1 is 4 + 2 + 0 = 6. sdWord must step by the same amount.
  for (size_t i = 0; i < word.size(); ++i) w += letterShape(word[i]).advance + (i + 1 < word.size() ? gap + weight : 0);
  return w;
}

double sdWord(const std::string& word, double px, double py, double gap, double weight) {
  double h = weight / 2, d = 1e30, x0 = 0;
  for (char c : word) {
    const Letter& letter = letterShape(c);
    double lx = px - x0;
    // Each letter is cut to its own cell, so pointed joints do not poke past the letter box.
    double cell = sdBox(lx, py, letter.advance / 2, 3, letter.advance / 2 + h, 3 + h);
    // The cell distance is a lower bound for the letter, since the result is max(dl, cell).
    // Skipping distant cells therefore saves work without changing the minimum. A space has no
    // lines and leaves d as it was.
    if (cell < d + 2 * weight) {
      double dl = 1e30;
      for (const Line& line : letter.lines) dl = std::min(dl, sdLine(line, lx, py, h));
      d = std::min(d, std::max(dl, cell));
    }
    x0 += letter.advance + gap + weight;
  }
  return d;
}

double sdEmblem(double px, double py, double cx, double cy, double r) {
  double ring = std::fabs(sdCircle(px, py, cx, cy, r * 0.89)) - r * 0.11;
  // The V is laid out for radius 60. Its upper corners lie about 46.7 from the centre there, just
  // inside the ring's inner edge at 0.78 * 60 = 46.8.
  double k = r / 60.0;
  std::vector<std::array<double, 2>> v = {{cx - 34 * k, cy - 32 * k}, {cx - 16 * k, cy - 32 * k}, {cx, cy + 14 * k},
                                          {cx + 16 * k, cy - 32 * k}, {cx + 34 * k, cy - 32 * k}, {cx + 8 * k, cy + 38 * k},
                                          {cx - 8 * k, cy + 38 * k}};
  return std::min(ring, sdPolygon(px, py, v));
}

// ---- palettes ----------------------------------------------------------------------------

namespace {
double distance2(Rgb a, Rgb b) {
  double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
}
}  // namespace

// Ties go to the lowest entry because the comparison is strict. If no entry qualifies, first is
// returned even when it is not allowed. The allowed list is indexed by palette entry, not by
// offset from first, so it must reach last.
int nearestEntry(const Palette& palette, int first, int last, Rgb colour, const std::vector<bool>* allowed) {
  int best = first;
  double bestD = 1e30;
  for (int e = first; e <= last; ++e) {
    if (allowed && !(*allowed)[size_t(e)]) continue;
    double d = distance2(colour, fromDac(palette[size_t(e)]));
    if (d < bestD) bestD = d, best = e;
  }
  return best;
}

Indexed ditherToPalette(const Canvas& canvas, const Palette& palette, int first, int last,
                        const std::vector<bool>* allowed, double strength) {
  Indexed out(canvas.width, canvas.height);
  // Pixel x keeps its error at index x + 1; the spare cell at each end takes what spills past the
  // row's edges, so the loop needs no edge tests.
  std::vector<Rgb> row(size_t(canvas.width) + 2), next(size_t(canvas.width) + 2);
  for (int y = 0; y < canvas.height; ++y) {
    // The swap makes the errors gathered for this line current; next must then be cleared, or
    // errors already used would return.
    std::swap(row, next);
    std::fill(next.begin(), next.end(), Rgb{});
    for (int x = 0; x < canvas.width; ++x) {
      Rgb want = canvas.at(x, y) + row[size_t(x) + 1];
      int e = nearestEntry(palette, first, last, want, allowed);
      out.at(x, y) = uint8_t(e);
      // A strength below 1 drops part of each error, which limits the build-up where the palette
      // cannot reach the wanted colour.
      Rgb err = (want - fromDac(palette[size_t(e)])) * strength;
      row[size_t(x) + 2] = row[size_t(x) + 2] + err * (7.0 / 16);
      next[size_t(x)] = next[size_t(x)] + err * (3.0 / 16);
      next[size_t(x) + 1] = next[size_t(x) + 1] + err * (5.0 / 16);
      next[size_t(x) + 2] = next[size_t(x) + 2] + err * (1.0 / 16);
    }
  }
  return out;
}

std::vector<Dac> medianCut(std::vector<Rgb> samples, int count) {
  struct Box {
    size_t begin, end;
  };
  std::vector<Box> boxes{{0, samples.size()}};
  auto spread = [&](const Box& b, int& axis) {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (size_t i = b.begin; i < b.end; ++i) {
      // Axes are scaled so that spreads compare by visibility: red counts about 0.51 of green and
      // blue about 0.37. Sorting can use the raw channel, as scaling does not alter order.
      double v[3] = {samples[i].r * 0.30 / 0.59, samples[i].g, samples[i].b * 0.11 / 0.59 * 2};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
    axis = 0;
    for (int k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    // Large boxes of many samples split first.
    return (hi[axis] - lo[axis]) * std::sqrt(double(b.end - b.begin));
  };
  while (int(boxes.size()) < count) {
    int bestAxis = 0;
    size_t best = 0;
    double bestScore = -1;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      int axis;
      double s = spread(boxes[i], axis);
      if (s > bestScore) bestScore = s, best = i, bestAxis = axis;
    }
    // Stops early when each box holds a single sample (-1) or identical ones (0), so fewer than
    // count colours may come back.
    if (bestScore <= 0) break;
    Box b = boxes[best];
    auto key = [bestAxis](const Rgb& c) { return bestAxis == 0 ? c.r : (bestAxis == 1 ? c.g : c.b); };
    // A stable sort fixes the order of equal keys, which std::sort leaves open, so the split is
    // repeatable.
    std::stable_sort(samples.begin() + long(b.begin), samples.begin() + long(b.end),
                     [&](const Rgb& a, const Rgb& c) { return key(a) < key(c); });
    // The cut is by position, and with two or more samples neither half is empty: 5..8 splits at
    // 6.
    size_t mid = (b.begin + b.end) / 2;
    boxes[best] = {b.begin, mid};
    boxes.push_back({mid, b.end});
  }
  std::vector<Dac> colours;
  for (const Box& b : boxes) {
    Rgb sum;
    for (size_t i = b.begin; i < b.end; ++i) sum = sum + samples[i];
    // Divides by the box size, so the caller must supply at least one sample. Separate boxes may
    // still round to the same 6-bit colour.
    colours.push_back(toDac(sum * (1.0 / double(b.end - b.begin))));
  }
  return colours;
}

}  // namespace paint
