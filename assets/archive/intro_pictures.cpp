// The intro's pictures: the night backdrop with the palette of the whole intro, and the texture
// sheet of the small craft, drawn in that palette's colours.
//
// Intro palette: 0..63 a ramp from black to bright steel for the flying block letters and their
// trails; 64..137 and 192..255 the backdrop; 138..147 the twinkles (147 black up to the
// brightest grey at 138); 148..191 the craft: hull metal, cockpit glass, engine glow, markings.
#include <algorithm>

#include "assets/archive/generator.h"

namespace gen {

using namespace paint;

namespace {

constexpr int hullFirst = 148, hullCount = 24;    // 148..171
constexpr int glassFirst = 172, glassCount = 8;   // 172..179
constexpr int glowFirst = 180, glowCount = 8;     // 180..187
constexpr int markFirst = 188, markCount = 4;     // 188..191

bool backdropEntry(int e) { return (e >= 64 && e <= 137) || e >= 192; }

Palette fixedEntries() {
  Palette p{};
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    p[size_t(i)] = toDac(mix(dac(0, 0, 0), dac(40, 46, 58), std::pow(t, 0.9)) + dac(23, 17, 5) * std::pow(t, 4));
  }
  for (int k = 0; k <= 9; ++k) {
    uint8_t g = uint8_t(63 - 7 * k);
    p[size_t(138 + k)] = {g, g, g};
  }
  for (int i = 0; i < hullCount; ++i) {
    double t = i / double(hullCount - 1);
    p[size_t(hullFirst + i)] = toDac(mix(dac(3, 4, 7), dac(44, 48, 54), t) + dac(19, 15, 9) * std::pow(t, 5));
  }
  for (int i = 0; i < glassCount; ++i) {
    double t = i / double(glassCount - 1);
    p[size_t(glassFirst + i)] = toDac(mix(dac(0, 5, 12), dac(24, 56, 63), t) + dac(30, 7, 0) * std::pow(t, 4));
  }
  for (int i = 0; i < glowCount; ++i) {
    double t = i / double(glowCount - 1);
    p[size_t(glowFirst + i)] = toDac(mix(dac(18, 3, 0), dac(63, 44, 8), t) + dac(0, 19, 40) * std::pow(t, 4));
  }
  const Dac marks[4] = {{22, 3, 2}, {40, 7, 4}, {56, 14, 6}, {63, 34, 18}};
  for (int i = 0; i < markCount; ++i) p[size_t(markFirst + i)] = marks[i];
  return p;
}

// The night scene in true colour.
Canvas paintBackdrop() {
  Canvas c(320, 200);
  const double horizon = 158;
  // Planet: a cold giant hanging over the horizon, lit from the lower left, with bands.
  const double pcx = 236, pcy = 58, pr = 46;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      double px = x + 0.5, py = y + 0.5;
      Rgb col{};
      // Sky: black above, a deep blue towards the horizon, a teal glow at the horizon itself.
      double h = clamp01((py - 62) / (horizon - 62));
      col = mix(Rgb{}, dac(3, 4, 16), std::pow(h, 1.6)) + dac(4, 14, 22) * std::pow(h, 7);
      // Faint veils of nebula across the upper sky, kept very dark.
      double neb = fbm(px / 60.0, py / 40.0, 4, 11);
      col = col + dac(6, 2, 10) * std::pow(clamp01((neb - 0.55) * 3), 2) * clamp01(1.2 - py / 120);
      // An aurora: curtains of cold light hanging over the horizon on the left, rays rising from
      // a wavering lower edge.
      {
        double base = 118 + 14 * std::sin(px / 47.0) + 10 * fbm(px / 30.0, 0.5, 3, 13);
        double above = base - py;
        if (above > 0 && px < 200) {
          double rays = 0.55 + 0.45 * fbm(px / 2.5, py / 90.0, 3, 17);
          double fade = std::exp(-above / 22.0) * clamp01(above / 3.0) * smoothstep(75, 45, above) * smoothstep(200, 120, px) * smoothstep(0, 30, px);
          col = col + mix(dac(4, 34, 22), dac(10, 22, 40), clamp01(above / 50.0)) * (fade * rays * 0.9);
        }
      }
      // Planet.
      double pd = std::hypot(px - pcx, py - pcy);
      if (pd < pr) {
        double nx = (px - pcx) / pr, ny = (py - pcy) / pr, nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        double lit = clamp01(nx * -0.78 + ny * 0.32 + nz * 0.54);
        double lat = ny * 0.93 + nx * 0.37;  // tilted bands
        double bands = 0.5 + 0.5 * std::sin(lat * 17 + 2.0 * fbm(nx * 3, lat * 8, 3, 5));
        Rgb surface = mix(dac(10, 26, 40), dac(30, 50, 58), bands);
        surface = mix(surface, dac(8, 14, 30), clamp01(fbm(nx * 6 + 3, lat * 14, 3, 9) - 0.4));
        col = surface * (0.04 + 0.96 * std::pow(lit, 1.3));
        // Atmosphere rim on the lit side.
        col = col + dac(10, 28, 40) * std::pow(1 - nz, 3) * lit;
      } else if (pd < pr + 5) {
        double halo = 1 - (pd - pr) / 5;
        double side = clamp01(((px - pcx) * -0.55 + (py - pcy) * 0.35) / pr + 0.3);
        col = col + dac(4, 14, 22) * (halo * halo * side);
      }
      // A small moon.
      double md = std::hypot(px - 292, py - 22);
      if (md < 6.5) {
        double lit = clamp01((292 - px) / 6.5 * 0.7 + 0.35);
        col = mix(dac(6, 6, 8), dac(44, 46, 50), lit);
      }
      // Ground: a dark plain with distant structures on the horizon.
      double ridge = horizon - 6 * fbm(px / 40.0, 1.5, 3, 21) + 3;
      if (py >= ridge) {
        double depth = clamp01((py - ridge) / (200 - ridge));
        col = mix(dac(2, 5, 9), dac(1, 2, 4), depth);
        // A sheen on the plain reflecting the horizon glow.
        col = col + dac(3, 8, 12) * std::pow(1 - depth, 6);
      }
      c.at(x, y) = col;
    }
  // Distant structures: towers, a dome and masts with lit windows, in silhouette against the
  // glow.
  struct Tower { double x, w, h; };
  const Tower towers[] = {{18, 6, 22}, {27, 4, 14}, {40, 9, 30}, {52, 5, 18}, {63, 3, 40}, {84, 7, 16},
                          {148, 5, 20}, {156, 8, 34}, {168, 4, 12}, {262, 6, 24}, {272, 10, 18}, {300, 5, 28}};
  for (const Tower& t : towers) {
    double top = horizon - t.h;
    for (int y = int(top); y <= int(horizon + 3); ++y) {
      // The upper fifth steps in on both sides; a rim of horizon glow catches the left edge.
      double half = t.w / 2 - (y < top + t.h * 0.2 && t.w > 4 ? 1 : 0);
      for (int x = int(t.x - half); x <= int(t.x + half); ++x) {
        if (x < 0 || x >= 320 || y < 0) continue;
        Rgb& p = c.at(x, y);
        p = (x == int(t.x - half)) ? dac(4, 9, 15) : dac(1, 3, 6);
        bool window = ((y + int(t.x)) % 4 == 0) && ((x - int(t.x)) % 3 == 1) &&
                      hashNoise(x, y, uint32_t(t.x)) > 0.55;
        if (window) p = mix(dac(40, 34, 16), dac(58, 52, 30), hashNoise(x, y, 3));
      }
    }
    // Beacon on the top.
    int bx = int(t.x), by = int(top) - 1;
    if (by >= 0) c.at(bx, by) = dac(63, 20, 12);
  }
  // Masts with thin antennas and a walkway between two towers.
  for (double mx : {63.0, 156.0, 300.0}) {
    double topY = mx == 63.0 ? horizon - 40 : (mx == 156.0 ? horizon - 34 : horizon - 28);
    for (int y = int(topY) - 14; y < int(topY); ++y) c.at(int(mx), y) = dac(2, 4, 8);
    c.at(int(mx), int(topY) - 15) = dac(63, 16, 10);
  }
  for (int x = 40; x <= 52; ++x) c.at(x, int(horizon - 20)) = dac(2, 4, 8), c.at(x, int(horizon - 19)) = dac(2, 4, 8);
  for (int x = 41; x <= 51; x += 2) c.at(x, int(horizon - 19)) = dac(36, 32, 18);
  // A dome.
  for (int y = 130; y < 162; ++y)
    for (int x = 100; x < 140; ++x) {
      double d = std::hypot(x + 0.5 - 120, (y + 0.5 - 160) * 1.25);
      if (d < 22 && y < 161) {
        double lit = clamp01(0.2 + (120 - x) / 30.0);
        c.at(x, y) = mix(dac(2, 4, 8), dac(9, 16, 24), lit * lit);
        if (std::fabs(d - 12) < 0.6 && y > 148) c.at(x, y) = dac(40, 36, 20);
      }
    }
  // A road of lamps running out across the plain to the dome, and a few lit huts.
  for (int k = 0; k < 14; ++k) {
    double t = std::pow(k / 13.0, 1.8);
    int x = int(200 - 78 * t), y = int(199 - 38 * t);
    c.at(x, y) = mix(dac(63, 50, 24), dac(36, 30, 16), t);
    if (t < 0.3) c.at(x + 1, y) = dac(30, 24, 12);
  }
  for (auto [hx, hy] : {std::pair{34, 178}, {250, 186}, {290, 172}, {76, 168}}) {
    for (int dx = -2; dx <= 2; ++dx) c.at(hx + dx, hy) = dac(3, 5, 9), c.at(hx + dx, hy - 1) = dac(3, 5, 9);
    c.at(hx, hy - 1) = dac(50, 40, 18);
  }
  // Stars: fixed points of several brightnesses in the dark sky.
  for (int i = 0; i < 260; ++i) {
    int x = int(hashNoise(i, 1, 77) * 320), y = int(std::pow(hashNoise(i, 2, 77), 1.4) * 140);
    Rgb& p = c.at(x, y);
    if (p.r + p.g + p.b > 0.15) continue;
    double b = 0.25 + 0.75 * std::pow(hashNoise(i, 3, 77), 3);
    p = mix(dac(40, 44, 63), dac(63, 60, 50), hashNoise(i, 4, 77)) * b;
    if (b > 0.8 && x > 0 && x < 319 && y > 0 && y < 199) {
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) c.at(x + dx, y + dy) = p * 0.35;
    }
  }
  return c;
}

struct IntroArt {
  Palette palette{};
  Indexed backdrop{320, 200};
};

const IntroArt& introArt() {
  static const IntroArt art = [] {
    IntroArt a;
    a.palette = fixedEntries();
    Canvas c = paintBackdrop();
    std::vector<Rgb> samples;
    for (const Rgb& p : c.pixels)
      if (p.r + p.g + p.b > 0.02) samples.push_back(p);
    std::vector<Dac> colours = medianCut(samples, 74 + 64);
    std::sort(colours.begin(), colours.end(), [](const Dac& x, const Dac& y) {
      return x[0] * 3 + x[1] * 6 + x[2] < y[0] * 3 + y[1] * 6 + y[2];
    });
    std::vector<bool> allowed(256, false);
    allowed[0] = true;
    size_t k = 0;
    for (int e = 0; e < 256; ++e)
      if (backdropEntry(e)) {
        a.palette[size_t(e)] = k < colours.size() ? colours[k++] : Dac{0, 0, 0};
        allowed[size_t(e)] = true;
      }
    a.backdrop = ditherToPalette(c, a.palette, 0, 255, &allowed, 0.75);
    // The darkest sky is exactly colour 0, where the twinkles appear.
    for (int i = 0; i < 64000; ++i) {
      const Rgb& p = c.pixels[size_t(i)];
      if (p.r + p.g + p.b < 0.012) a.backdrop.pixels[size_t(i)] = 0;
    }
    return a;
  }();
  return art;
}

// Texture helpers: a square of the sheet painted in hull brightness 0..1 and special colours.
struct Square {
  Indexed& sheet;
  int ox, oy;
  void hull(int x, int y, double v) { sheet.at(ox + x, oy + y) = uint8_t(hullFirst + std::clamp(int(v * (hullCount - 1) + 0.5), 0, hullCount - 1)); }
  void glass(int x, int y, double v) { sheet.at(ox + x, oy + y) = uint8_t(glassFirst + std::clamp(int(v * (glassCount - 1) + 0.5), 0, glassCount - 1)); }
  void glow(int x, int y, double v) { sheet.at(ox + x, oy + y) = uint8_t(glowFirst + std::clamp(int(v * (glowCount - 1) + 0.5), 0, glowCount - 1)); }
  void mark(int x, int y, int k) { sheet.at(ox + x, oy + y) = uint8_t(markFirst + std::clamp(k, 0, markCount - 1)); }
};

// Plated metal: brushed grain, panel seams every `panel` pixels with a lit and a shadowed side,
// rivets along the seams.
double plating(int x, int y, int panel, uint32_t seed) {
  double v = 0.55 + 0.08 * (fbm(x * 0.08, y * 0.6, 3, seed) - 0.5) - 0.12 * (y / 51.0);
  int px = x % panel, py = y % panel;
  if (px == 0 || py == 0) v = 0.22;
  else if (px == 1 || py == 1) v += 0.18;
  else if (px == panel - 1 || py == panel - 1) v -= 0.12;
  if ((px == 3 || px == panel - 3) && py % 6 == 3) v = 0.92;
  if ((px == 3 || px == panel - 3) && py % 6 == 4) v = 0.3;
  // Weathering: dark streaks.
  v -= 0.12 * std::pow(clamp01(fbm(x * 0.15 + 9, y * 0.04, 3, seed + 5) - 0.55) * 3, 2);
  return clamp01(v);
}

}  // namespace

Bytes makeBackdrop() {
  const IntroArt& art = introArt();
  int black = 0;
  for (uint8_t v : art.backdrop.pixels) black += v == 0;
  check(black > 12000, "intro backdrop: too little dark sky for the twinkles (" + std::to_string(black) + " pixels)");
  addPreview("intro_backdrop", art.backdrop, art.palette);
  return pictureWithPalette(art.backdrop, art.palette);
}

Bytes makeTextureSheet() {
  const IntroArt& art = introArt();
  Indexed sheet(320, 200, 0);
  auto square = [&](int ox, int oy) { return Square{sheet, ox, oy}; };
  // (0, 0): the stern with two engine nozzles.
  {
    Square s = square(0, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 17, 1) * 0.7);
        for (double cx : {14.0, 36.0}) {
          double d = std::hypot(x - cx, y - 25.0);
          if (d < 11) s.hull(x, y, 0.85 - d / 20);
          if (d < 8.5) s.glow(x, y, 1.0 - d / 9.0);
          if (d < 2.5) s.glass(x, y, 1.0);
        }
      }
  }
  // (52, 0): the belly with warning stripes.
  {
    Square s = square(52, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 25, 2) * 0.8);
        if (y > 38 && y < 46 && ((x + y) / 4) % 2 == 0) s.mark(x, y, 1);
        if (y > 38 && y < 46 && ((x + y) / 4) % 2 == 1) s.hull(x, y, 0.15);
      }
  }
  // (104, 0): the front side panel with a red stripe and a round badge; mirrored for the
  // other side.
  {
    Square s = square(104, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 25, 3));
        if (y >= 30 && y <= 35) s.mark(x, y, y == 30 ? 3 : 2);
        if (y == 36) s.mark(x, y, 0);
        double d = std::hypot(x - 25.0, y - 16.0);
        if (d < 7) s.mark(x, y, d < 5 ? 2 : 0);
        if (d < 3) s.hull(x, y, 0.95);
      }
  }
  // (156, 0): plain hull plates (four faces).
  {
    Square s = square(156, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) s.hull(x, y, plating(x, y, 17, 4));
  }
  // (208, 0): the canopy.
  {
    Square s = square(208, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 25, 5));
        double d = sdBox(x, y, 25, 24, 17, 15) - 4;
        if (d < 0) {
          double v = 0.25 + 0.55 * (1 - y / 51.0);
          if (std::fabs((x - y) - 4) < 3) v = 1.0;  // reflection streak
          if (std::fabs((x - y) - 12) < 1) v = 0.8;
          s.glass(x, y, v);
        } else if (d < 2) {
          s.hull(x, y, 0.95 - 0.3 * d);
        }
      }
  }
  // (260, 0): the nose with a landing light.
  {
    Square s = square(260, 0);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 51, 6) * 0.9);
        double d = std::hypot(x - 25.0, y - 25.0);
        if (d < 9) s.hull(x, y, 0.9 - d / 14);
        if (d < 6) s.glow(x, y, 1.0 - d / 7.0);
      }
  }
  // (0, 52) and (52, 52): the wings with red tips and chevrons.
  for (int w = 0; w < 2; ++w) {
    Square s = square(52 * w, 52);
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 51; ++x) {
        s.hull(x, y, plating(x, y, 17, uint32_t(7 + w)));
        int tx = w == 0 ? x : 50 - x;
        if (tx < 7) s.mark(x, y, tx == 6 ? 0 : 2);
        int chevron = std::abs(y - 25) + tx;
        if (chevron > 22 && chevron < 28 && tx > 10) s.mark(x, y, chevron == 23 ? 3 : 1);
      }
  }
  addPreview("texture_sheet", sheet, art.palette);
  return pictureWithPalette(sheet, art.palette);
}

}  // namespace gen
