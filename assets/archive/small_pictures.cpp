// The small pictures: the lit ball of the ball effects, and the tile of the rotating zoom with
// its 190-colour palette.
#include <algorithm>

#include "assets/archive/generator.h"

namespace gen {

using namespace paint;

// ---- the ball -------------------------------------------------------------------------------

// A sphere lit from the upper left with a soft highlight. The ball effects show a byte b as
// colour (256 - b) div 4 of an inverted grey ramp, so larger bytes are brighter; 0 is outside.
Bytes makeBall() {
  Indexed ball(20, 20, 0);
  const double cx = 10.0, cy = 10.0, radius = 9.7;
  const double lx = -0.45, ly = -0.6, lz = 0.66;  // towards the light, normalised below
  const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      double nx = (x + 0.5 - cx) / radius, ny = (y + 0.5 - cy) / radius;
      double r2 = nx * nx + ny * ny;
      if (r2 > 1.0) continue;
      double nz = std::sqrt(1.0 - r2);
      double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ln);
      // Half-vector highlight for a viewer straight ahead.
      double hx = lx / ln, hy = ly / ln, hz = lz / ln + 1.0, hn = std::sqrt(hx * hx + hy * hy + hz * hz);
      double highlight = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hn), 24);
      double rim = 0.12 * std::pow(1.0 - nz, 2);  // a little bounce light on the shadow side
      double v = clamp01(0.08 + 0.72 * diffuse + 0.35 * highlight + rim);
      ball.at(x, y) = uint8_t(86 + std::lround(153 * v));
    }
  for (uint8_t b : ball.pixels) check(b == 0 || (b >= 86 && b <= 239), "ball: shade outside 86..239");
  Palette shown{};
  // Preview: the ball cube's inverted grey ramp, background black.
  Indexed view(20, 20, 0);
  for (int i = 1; i < 64; ++i) shown[size_t(i)] = {uint8_t(64 - i), uint8_t(64 - i), uint8_t(64 - i)};
  for (size_t i = 0; i < ball.pixels.size(); ++i) view.pixels[i] = ball.pixels[i] ? uint8_t((256 - ball.pixels[i]) / 4) : 0;
  addPreview("ball", view, shown);
  return bottomUp(ball);
}

// ---- the zoom tile --------------------------------------------------------------------------

namespace {

// The zoom palette: a deep blue ramp for the plate, a gold ramp for the star, a teal ramp for
// the glints and the inlay; each ramp runs from near black to its brightest colour so the plate
// reads as metal.
Palette zoomPalette() {
  Palette p{};
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    p[size_t(1 + i)] = toDac(mix(mix(dac(1, 1, 6), dac(10, 12, 40), t), dac(44, 50, 63), std::pow(t, 3)));
  }
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    p[size_t(65 + i)] = toDac(mix(mix(dac(8, 3, 0), dac(58, 38, 6), t), dac(63, 62, 44), std::pow(t, 3)));
  }
  for (int i = 0; i < 62; ++i) {
    double t = i / 61.0;
    p[size_t(129 + i)] = toDac(mix(mix(dac(0, 5, 6), dac(6, 44, 46), t), dac(46, 63, 60), std::pow(t, 3)));
  }
  return p;
}

struct ZoomArt {
  Indexed tile{76, 92};
  Palette palette{};
};

const ZoomArt& zoomArt() {
  static const ZoomArt art = [] {
    ZoomArt a;
    a.palette = zoomPalette();
    Canvas c(76, 92);
    const double cx = 37.5, cy = 45.5;
    for (int y = 0; y < 92; ++y)
      for (int x = 0; x < 76; ++x) {
        double px = x + 0.5, py = y + 0.5;
        // Plate: a rounded rectangle with a bevel lit from the upper left.
        double plate = sdBox(px, py, 38, 46, 34, 42) - 3;
        double edge = clamp01(-plate / 5.0);
        double bevelLight = 0;
        if (edge < 1) {
          double dx = (px - 38) / 34, dy = (py - 46) / 42;
          bevelLight = (std::fabs(dx) > std::fabs(dy) ? (dx < 0 ? 0.7 : -0.6) : (dy < 0 ? 0.85 : -0.7));
        }
        double grain = 0.05 * (fbm(px * 0.3, py * 0.05, 3, 7) - 0.5);
        double face = 0.36 + 0.22 * (1.0 - py / 92.0) + grain;
        // A quiet checker of two shades on the plate, so the wallpaper shows its turn.
        if (((int(px) / 17) + (int(py) / 19)) % 2 == 0) face -= 0.07;
        double lum = clamp01(face + (1 - edge) * bevelLight * 0.45);
        Rgb colour = mix(dac(1, 1, 6), dac(20, 24, 58), lum) + dac(20, 22, 10) * std::pow(lum, 4);
        if (plate > 0) colour = {0, 0, 0};
        // Inlay ring in teal.
        double ring = std::fabs(sdCircle(px, py, cx, cy, 26)) - 2.2;
        if (ring < 0 && plate < -6) {
          double t = clamp01(0.4 + 0.5 * (cy - py) / 26.0);
          colour = mix(dac(0, 14, 16), dac(30, 63, 58), t);
        }
        // Four-pointed star in gold with facets: each quarter is lit differently.
        double ax = px - cx, ay = py - cy;
        double r = std::hypot(ax, ay);
        double ang = std::atan2(ay, ax);
        double spikes = std::pow(std::fabs(std::cos(2 * ang)), 6.0);
        double starR = 9 + 15 * spikes;
        if (r < starR) {
          double side = std::sin(2 * ang) >= 0 ? 1.0 : 0.0;  // two facets per point
          double quarter = (ax < 0 ? 0.25 : 0) + (ay < 0 ? 0.35 : 0);
          double lit = clamp01(0.3 + quarter + 0.25 * side - 0.25 * r / 24.0);
          colour = mix(dac(20, 9, 0), dac(63, 50, 12), lit) + dac(10, 12, 12) * std::pow(lit, 5);
        }
        // Rivets in the corners.
        for (double rx : {10.0, 66.0})
          for (double ry : {10.0, 82.0}) {
            double d = std::hypot(px - rx, py - ry);
            if (d < 2.6) colour = mix(dac(4, 4, 14), dac(50, 54, 63), clamp01(0.5 - ((px - rx) + (py - ry)) / 4.0));
          }
        // A glint at the upper left of the plate.
        double glint = std::exp(-std::pow(std::hypot(px - 12, py - 11), 2) / 10.0);
        colour = colour + dac(30, 30, 20) * glint * (plate < 0 ? 1 : 0);
        c.at(x, y) = colour;
      }
    a.tile = ditherToPalette(c, a.palette, 1, 190, nullptr, 0.6);
    for (int y = 0; y < 92; ++y)
      for (int x = 0; x < 76; ++x)
        if (sdBox(x + 0.5, y + 0.5, 38, 46, 34, 42) - 3 > 0) a.tile.at(x, y) = 0;
    return a;
  }();
  return art;
}

}  // namespace

Bytes makeZoomTile() {
  const ZoomArt& art = zoomArt();
  Bytes out;
  for (int x = 0; x < 76; ++x)
    for (int y = 0; y < 92; ++y) out.push_back(art.tile.at(x, y));
  // Preview: the tile repeated as the effect lays it out (92 x 76 with 110 x 95 spacing).
  Indexed sheet(3 * 95, 3 * 110, 0);
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx)
      for (int y = 0; y < 92; ++y)
        for (int x = 0; x < 76; ++x) sheet.at(tx * 95 + x, ty * 110 + y) = art.tile.at(x, y);
  addPreview("zoom_tile", sheet, art.palette);
  return out;
}

Bytes makeZoomPalette() {
  const ZoomArt& art = zoomArt();
  Bytes out;
  for (int e = 1; e <= 190; ++e)
    for (int k = 0; k < 3; ++k) out.push_back(art.palette[size_t(e)][size_t(k)]);
  return out;
}

}  // namespace gen
