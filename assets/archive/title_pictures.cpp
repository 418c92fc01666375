// The pictures of part one's title sequence and text pages: the green chrome title, the red
// logo with its piece map, the metal frame with the text background, the band map of the
// reveal, and the two-colour picture behind the plasma.
#include <algorithm>
#include <functional>

#include "assets/archive/generator.h"

namespace gen {

using namespace paint;

namespace {

// A line of stroke lettering placed on a picture: top-left corner, pixels per grid unit across
// and down (letters may be drawn taller than wide).
struct Lettering {
  std::string word;
  double x0, y0, scale, gap, weight, tall = 1.0;
  double sy() const { return scale * tall; }
  double distance(double px, double py) const {
    return sdWord(word, (px - x0) / scale, (py - y0) / sy(), gap, weight) * scale;
  }
  double width() const { return (wordWidth(word, gap, weight) + weight) * scale; }
  double height() const { return (6 + weight) * sy(); }
};

// Lettering centred on (cx, top).
Lettering centred(const std::string& word, double cx, double top, double scale, double gap, double weight,
                  double tall = 1.0) {
  Lettering l{word, 0, 0, scale, gap, weight, tall};
  l.x0 = cx - l.width() / 2 + weight * scale / 2;
  l.y0 = top + weight * l.sy() / 2;
  return l;
}

// Outward unit gradient of a distance function, by central differences.
void gradient(const std::function<double(double, double)>& d, double x, double y, double& gx, double& gy) {
  const double e = 0.35;
  gx = d(x + e, y) - d(x - e, y);
  gy = d(x, y + e) - d(x, y - e);
  double n = std::hypot(gx, gy);
  if (n > 0) gx /= n, gy /= n;
}

// Brightness 0..1 of a chrome letter: a sky reflection above a horizon line, a dark ground
// below it, and a bevel along the edges lit from the upper left.
double chrome(double d, double gx, double gy, double v, double bevel) {
  double body;
  if (v < 0.50) body = lerp(0.55, 1.0, std::pow(v / 0.50, 1.8));          // sky, brightest at the horizon
  else if (v < 0.56) body = lerp(0.05, 0.18, (v - 0.50) / 0.06);           // the dark horizon line
  else body = lerp(0.22, 0.62, std::pow((v - 0.56) / 0.44, 0.9));         // ground
  double inner = clamp01(-d / bevel);
  if (inner < 1) {
    double lit = 0.5 - 0.5 * (gx * 0.6 + gy * 0.8);  // outward normal facing the light: bright
    body = lerp(lit, body, smoothstep(0.0, 1.0, inner));
  }
  return clamp01(body);
}

// Index of a level 0..n-1 with a 4 x 4 ordered dither between neighbouring levels.
int ditherLevel(double v, int n, int x, int y) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  double s = clamp01(v) * (n - 1);
  int base = int(s);
  double frac = s - base;
  if (base < n - 1 && frac > (bayer[y & 3][x & 3] + 0.5) / 16.0) ++base;
  return std::min(base, n - 1);
}

}  // namespace

// ---- the title ------------------------------------------------------------------------------

namespace {
const uint8_t titleShades[8] = {191, 192, 195, 197, 200, 202, 204, 207};
}

Bytes makeTitlePicture() {
  Palette p{};
  const Dac greens[8] = {{0, 9, 3}, {1, 16, 6}, {3, 24, 9}, {6, 32, 12}, {11, 40, 16}, {18, 48, 22}, {30, 56, 32}, {48, 63, 50}};
  for (int i = 0; i < 8; ++i) p[titleShades[i]] = greens[i];
  Indexed pic(320, 200, 0);
  // The first strip holds the name, the second the line under it; the rippled part of each
  // strip is its rows 1 to 46 (stored rows 2 to 47 and 51 to 96).
  std::vector<Lettering> lines = {centred("VELMOR", 80, 9, 4.0, 0.55, 1.5, 1.25), centred("FROM COLD", 80, 55, 2.3, 0.6, 1.6, 1.0),
                                  centred("TO WARM", 80, 74, 2.3, 0.6, 1.6, 1.0)};
  for (const Lettering& l : lines) {
    auto d = [&](double x, double y) { return l.distance(x, y); };
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double dist = d(px, py);
        if (dist > 0) continue;
        double gx, gy;
        gradient(d, px, py, gx, gy);
        double v = (py - l.y0 + l.weight * l.sy() / 2) / l.height();
        double b = chrome(dist, gx, gy, v, std::max(1.5, l.scale * 0.45));
        pic.at(x, y) = titleShades[ditherLevel(b, 8, x, y)];
      }
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (pic.at(x, y)) check(x >= 3 && x <= 156 && y >= 8 && y <= 90, "title picture: ink outside x 3..156, y 8..90");
  addPreview("title", pic, p);
  return pictureWithPalette(pic, p);
}

// ---- the logo and its pieces ----------------------------------------------------------------

namespace {

// The logo as the show places it (after its 28-row move): six red metal letters with a dark
// blue drop shadow, cut into twelve pieces: each letter's upper part (rows up to 106) and lower
// part (rows 107 on). Pieces are numbered letter by letter, the lower part first.
struct LogoArt {
  Indexed shown{320, 200};   // screen placement
  Indexed pieces{320, 200};  // piece numbers, screen placement
};

const LogoArt& logoArt() {
  static const LogoArt art = [] {
    LogoArt a;
    const Lettering logo = centred("VELMOR", 160, 63, 7.9, 0.5, 1.55, 1.04);
    auto d = [&](double x, double y) { return logo.distance(x, y); };
    const int shadow = 3;
    std::vector<double> letterLeft;
    {
      double x = logo.x0 - logo.weight * logo.scale / 2;
      for (char c : logo.word) {
        letterLeft.push_back(x);
        x += (letterShape(c).advance + logo.gap + logo.weight) * logo.scale;
      }
    }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double dist = d(px, py);
        uint8_t colour = 0;
        if (dist <= 0) {
          double gx, gy;
          gradient(d, px, py, gx, gy);
          double v = (py - 63) / logo.height();
          double b = chrome(dist, gx, gy, v, 3.2);
          colour = uint8_t(70 + ditherLevel(b, 18, x, y));
        } else if (dist < 1.0 || d(px - shadow, py - shadow) <= 0) {
          colour = 5;  // outline and drop shadow
        }
        if (!colour) continue;
        a.shown.at(x, y) = colour;
        int letter = 0;
        for (size_t i = 0; i < letterLeft.size(); ++i)
          if (px >= letterLeft[i] - 2) letter = int(i);
        a.pieces.at(x, y) = uint8_t(2 * letter + (y >= 107 ? 1 : 2));
      }
    return a;
  }();
  return art;
}

}  // namespace

Bytes makeLogoPicture() {
  const LogoArt& art = logoArt();
  Palette p{};
  for (int v = 1; v <= 63; ++v) p[size_t(v)] = {0, 0, uint8_t(v - 1)};
  for (int i = 0; i < 18; ++i) {
    double t = i / 17.0;
    Rgb c = t < 0.55 ? mix(dac(9, 0, 2), dac(52, 6, 4), t / 0.55) : mix(dac(52, 6, 4), dac(63, 44, 16), (t - 0.55) / 0.45);
    c = c + dac(0, 16, 34) * std::pow(t, 6);
    p[size_t(70 + i)] = toDac(c);
  }
  // Stored 28 rows higher than shown.
  Indexed stored(320, 200, 0);
  for (int y = 28; y < 200; ++y)
    for (int x = 0; x < 320; ++x) stored.at(x, y - 28) = art.shown.at(x, y);
  for (int y = 172; y < 200; ++y)
    for (int x = 0; x < 320; ++x) check(art.shown.at(x, y) == 0, "logo: ink below the stored picture");
  for (uint8_t v : stored.pixels) check(v == 0 || v == 5 || (v >= 70 && v <= 87), "logo: colour outside 0, 5, 70..87");
  // Preview: the logo over the blue ramp as clouds would show it.
  Indexed view(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t c = art.shown.at(x, y);
      view.at(x, y) = c ? c : uint8_t(20 + int(18 * valueNoise(x / 24.0, y / 18.0, 80)));
    }
  addPreview("logo", view, p);
  return pictureWithPalette(stored, p);
}

Bytes makePieceMap() {
  const LogoArt& art = logoArt();
  int xmin[13], xmax[13], ymin[13], ymax[13];
  for (int n = 0; n < 13; ++n) xmin[n] = ymin[n] = 1000, xmax[n] = ymax[n] = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int n = art.pieces.at(x, y);
      check(n <= 12, "piece map: value above 12");
      check((n == 0) == (art.shown.at(x, y) == 0), "piece map: does not match the logo");
      xmin[n] = std::min(xmin[n], x), xmax[n] = std::max(xmax[n], x);
      ymin[n] = std::min(ymin[n], y), ymax[n] = std::max(ymax[n], y);
    }
  // Piece 1 comes down from the top over 107 rows (steps of 21, 21, 22, 21 and 22), the slide
  // the logo's first arrival is timed for.
  check(ymin[1] == 107 && ymax[1] == 127, "piece map: piece 1 must span rows 107 to 127");
  for (int n = 1; n <= 12; ++n) {
    check(xmax[n] >= 0, "piece map: piece " + std::to_string(n) + " is empty");
    check(xmax[n] - xmin[n] + 1 <= 80 && ymax[n] - ymin[n] + 1 <= 58,
          "piece map: piece " + std::to_string(n) + " is larger than 80 x 58");
  }
  Palette p{};
  for (int n = 1; n <= 12; ++n) p[size_t(n)] = toDac(mix(dac(20, 10, 50), dac(63, 50, 10), (n * 5 % 12) / 11.0));
  addPreview("piece_map", art.pieces, p);
  return art.pieces.pixels;
}

// ---- the frame and the text background -----------------------------------------------------

namespace {

// Frame colours, brightest first, as the opening of the text area sets them.
const uint8_t frameLight = 224, frameBright = 225, frameFace = 226, frameGroove = 243, frameMid = 227,
              frameDarkFace = 230, frameDark = 228, frameDeep = 229, frameBlack = 242;

Palette framePalette() {
  Palette p{};
  p[224] = {37, 43, 45}; p[225] = {30, 39, 45}; p[226] = {19, 32, 39}; p[227] = {9, 21, 28};
  p[228] = {10, 16, 24}; p[229] = {2, 14, 22};  p[230] = {12, 22, 32}; p[242] = {11, 12, 16};
  p[243] = {16, 28, 39};
  return p;
}

// A bar 10 pixels wide lit from the upper left: bright outer bevel on the top and left bars,
// dark on the others; a face with a groove; the inner bevel turned the other way; rivets every
// 40 pixels along the bars.
uint8_t framePixel(int x, int y) {
  int outer = std::min({x, y, 159 - x, 199 - y});  // distance from the outer edge
  int inner = 9 - outer;                            // distance from the window's edge
  bool litSide = (y == outer) || (x == outer);      // on the top or the left bar
  if (outer == 0) return litSide ? frameLight : frameDeep;
  if (outer == 1) return litSide ? frameBright : frameDark;
  if (inner == 0) return litSide ? frameLight : frameBlack;
  if (inner == 1) return litSide ? frameBright : frameDeep;
  if (outer == 4) return frameGroove;
  if (outer == 5) return litSide ? frameMid : frameBright;
  int along = (y == outer || 199 - y == outer) ? x : y;
  if (outer >= 3 && outer <= 6 && along % 40 == 20) return frameLight;
  if (outer >= 3 && outer <= 6 && along % 40 == 21) return frameDark;
  return (outer == 2 || outer == 3) ? frameFace : frameDarkFace;
}

}  // namespace

Bytes makeFrameBackground() {
  Indexed pic(320, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x)
      if (x < 10 || x > 149 || y < 10 || y > 189) pic.at(x, y) = framePixel(x, y);
  // The right half: a quiet embossed emblem, a ring around a V, on a dark ground. Stored
  // values 0, 250, 7 and 15 become the four background shades, darkest first.
  const uint8_t shade[4] = {0, 250, 7, 15};
  const double cx = 240, cy = 100;
  auto emblem = [&](double px, double py) { return sdEmblem(px, py, cx, cy, 64); };
  for (int y = 0; y < 200; ++y)
    for (int x = 161; x < 320; ++x) {
      double px = x + 0.5, py = y + 0.5;
      int s = 1;
      double d = emblem(px, py);
      if (d <= 0) {
        // Relief lit from the upper left: edges facing the light bright, the others dark.
        double facing = (emblem(px - 1.2, py - 1.2) > 0) ? 3 : ((emblem(px + 1.2, py + 1.2) > 0) ? 0 : 2);
        s = int(facing);
      } else if (emblem(px - 1.5, py - 1.5) <= 0) {
        s = 0;  // shadow cast down-right
      } else if (((x + y) % 6 == 0) && ((x - y + 400) % 6 == 0)) {
        s = 2;  // faint grid of dots
      }
      pic.at(x, y) = shade[s];
    }
  // Preview: the colours as the text pages show them (background dimmed).
  Palette p = framePalette();
  Indexed view(pic);
  for (uint8_t& v : view.pixels) {
    if (v == 0) v = 191;
    else if (v == 250) v = 192;
    else if (v == 7) v = 193;
    else if (v == 15) v = 194;
  }
  p[191] = {0, 0, 0}; p[192] = {0, 0, 0}; p[193] = {7, 7, 7}; p[194] = {20, 20, 20};
  for (int y = 10; y < 190; ++y)
    for (int x = 10; x < 150; ++x) view.at(x, y) = 191;
  addPreview("frame_background", view, p);
  Palette reveal = p;
  reveal[192] = {24, 24, 24}; reveal[193] = {43, 43, 43}; reveal[194] = {63, 63, 63};
  addPreview("frame_background_revealed", view, reveal);
  return bottomUp(pic);
}

// ---- the band map ---------------------------------------------------------------------------

// Rings spreading from the top right corner, bent by a slow wave so the wipe looks drawn: band
// 8 is revealed first at the corner, band 0 last at the lower left.
Bytes makeBandMap() {
  Indexed map(320, 200, 0);
  const double maxR = std::hypot(159.0, 200.0);
  for (int y = 0; y < 200; ++y)
    for (int x = 161; x < 320; ++x) {
      double r = std::hypot(319.5 - x, y + 0.5);
      double a = std::atan2(y + 0.5, 319.5 - x);
      double bend = 9.0 * std::sin(a * 6.0 + r / 23.0);
      int band = 8 - int((r + bend + 6) * 9.0 / (maxR + 14));
      map.at(x, y) = uint8_t(std::clamp(band, 0, 8));
    }
  Palette p{};
  for (int b = 0; b <= 8; ++b) p[size_t(b)] = toDac(mix(dac(4, 6, 12), dac(60, 62, 63), b / 8.0));
  addPreview("band_map", map, p);
  return bottomUp(map);
}

// ---- the run-length picture -----------------------------------------------------------------

// The show's name stacked in two bold lines, a band between them ending in the emblem on
// either side, in two colours (0 and 40) that the
// plasma turns into shifted bands. It covers the 54,075 pixels the reader writes: one colour
// word and 1,776 run lengths here, the reader's 1,777th length being the next region's first
// word, 0.
Bytes makeRunLengthPicture() {
  const int pixels = 54075;
  const uint8_t c0 = 0;
  std::vector<uint8_t> pic(size_t(pixels), c0);
  const Lettering top = centred("VEL", 155, 6, 9.5, 0.7, 1.7);
  const Lettering bottom = centred("MOR", 155, 87, 9.5, 0.7, 1.7);
  for (int i = 0; i < pixels; ++i) {
    double px = i % 320 + 0.5, py = i / 320 + 0.5;
    bool ink = top.distance(px, py) <= 0 || bottom.distance(px, py) <= 0;
    double band = std::fabs(py - 83.0) - 1.5;
    if (band <= 0 && std::fabs(px - 155) < 103) ink = true;
    // The emblem at both ends of the band.
    for (double ex : {32.0, 278.0})
      if (sdEmblem(px, py, ex, 83, 21) <= 0) ink = true;
    if (ink) pic[size_t(i)] = 40;
  }
  std::vector<uint16_t> runs;
  uint8_t colour = c0;
  int at = 0;
  while (at < pixels) {
    int len = 0;
    while (at + len < pixels && pic[size_t(at + len)] == colour) ++len;
    runs.push_back(uint16_t(len));
    at += len;
    colour = uint8_t(40 - colour);
  }
  // Exactly 1776 runs before the closing 0: split runs with zero-length swaps to fill up, and
  // start with an empty run when the count's parity needs it.
  check(runs.size() <= 1776, "run-length picture: " + std::to_string(runs.size()) + " runs, more than 1776");
  uint16_t first = c0;
  if (runs.size() % 2 == 1) {
    runs.insert(runs.begin(), 0);
    first = uint16_t(40 - c0);
  }
  size_t k = runs.size() - 1;
  while (runs.size() < 1776) {
    while (runs[k] < 2) --k;
    uint16_t len = runs[k];
    runs[k] = uint16_t(len / 2);
    runs.insert(runs.begin() + long(k) + 1, {0, uint16_t(len - len / 2)});
  }
  // The closing 0 is the first word of the next region (the title picture's top-left pixels).
  Bytes out;
  auto word = [&](uint16_t w) { out.push_back(uint8_t(w & 0xFF)), out.push_back(uint8_t(w >> 8)); };
  word(first);
  for (uint16_t r : runs) word(r);
  // Decode as the reader does and compare.
  {
    std::vector<uint8_t> page(64000, 0);
    int c = first & 0xFF, o = 0;
    long total = 0;
    for (size_t i = 0; i < 1777; ++i) {
      uint16_t len = i < 1776 ? uint16_t(out[2 + 2 * i] | (out[3 + 2 * i] << 8)) : 0;
      for (int j = 0; j < len; ++j) page[size_t(o++)] = uint8_t(c);
      total += len;
      c = 40 - c;
    }
    check(total == pixels, "run-length picture: runs do not add up to 54075");
    check(std::equal(pic.begin(), pic.end(), page.begin()), "run-length picture: does not decode to the picture");
    Indexed view(320, 200, 0);
    for (int i = 0; i < 64000; ++i) view.pixels[size_t(i)] = page[size_t(i)];
    Palette p{};
    p[40] = {50, 60, 50};
    addPreview("run_length_picture", view, p);
  }
  check(out.size() == 3554, "run-length picture: wrong size");
  return out;
}

}  // namespace gen
