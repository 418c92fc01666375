// Part two's pictures: the 800 x 600 sunset over the sea that the credits light up with their
// spotlight, the three makers' portraits, the ten name letters, and the 128-colour palette they
// share. Everything is painted in true colour first; the palette is then chosen for all of it
// together and the pictures are reduced to it.
#include <algorithm>
#include <functional>

#include "archive/credit_layout.h"
#include "assets/archive/generator.h"

namespace gen {

using namespace paint;

namespace {

constexpr int bigW = 800, bigH = 600;
constexpr double horizonY = 338;
const double sunX = 400, sunY = 334, sunR = 34;

// ---- the big picture ------------------------------------------------------------------------

// Sky from a deep violet zenith to a gold horizon, with lit cloud bands.
Rgb skyAt(double x, double y) {
  double t = clamp01(y / horizonY);
  Rgb zenith = dac(6, 4, 18), mid = dac(34, 12, 30), low = dac(60, 30, 12), edge = dac(63, 50, 22);
  Rgb sky = t < 0.55 ? mix(zenith, mid, std::pow(t / 0.55, 1.3)) : (t < 0.88 ? mix(mid, low, (t - 0.55) / 0.33) : mix(low, edge, (t - 0.88) / 0.12));
  // Glow around the sun.
  double sd = std::hypot((x - sunX) / 1.6, y - sunY);
  sky = sky + dac(30, 16, 4) * std::exp(-sd / 90) + dac(20, 14, 6) * std::exp(-sd / 25);
  // Clouds: long bands, lit orange from below, darker violet on top.
  double band = fbm(x / 260.0, y / 26.0, 5, 31);
  double density = smoothstep(0.46, 0.68, band) * smoothstep(40, 120, y) * (1 - smoothstep(300, 336, y));
  if (density > 0) {
    double under = clamp01(fbm(x / 260.0, (y + 6) / 26.0, 5, 31) - band + 0.5);
    Rgb lit = mix(dac(24, 8, 22), dac(63, 34, 14), std::pow(under, 2.2) * (0.4 + 0.6 * t));
    lit = lit + dac(20, 14, 4) * std::exp(-sd / 160);
    sky = mix(sky, lit, density * 0.9);
  }
  // The first stars in the violet above.
  if (y < 150 && hashNoise(int(x), int(y), 91) > 0.9975) sky = sky + dac(30, 28, 34) * clamp01(1 - y / 150);
  // The sun, half set.
  if (std::hypot(x - sunX, y - sunY) < sunR) sky = mix(dac(63, 58, 36), dac(63, 44, 14), clamp01((y - sunY + sunR) / (2 * sunR)));
  return sky;
}

// The ringed giant rising to the right of the sun.
bool planetAt(double x, double y, Rgb& out) {
  const double mx = 519, my = 150, mr = 62;
  double dx = x - mx, dy = y - my;
  // Ring: a thin tilted ellipse, in front of the planet's lower half and behind its upper half.
  double rx = dx * 0.96 + dy * 0.28, ry = -dx * 0.28 + dy * 0.96;
  double ringR = std::hypot(rx / 1.0, ry / 0.26);
  bool ring = ringR > 80 && ringR < 104 && std::fabs(ringR - 92) > 3;
  bool inFront = ry > 0;
  double d = std::hypot(dx, dy);
  if (d < mr && !(ring && inFront)) {
    double nx = dx / mr, ny = dy / mr, nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    // Lit by the low sun from the lower left.
    double lit = clamp01(-0.55 * nx + 0.5 * ny + 0.67 * nz);
    // A warm gas giant: bands along the ring's tilt, stirred by turbulence, with one storm.
    double lat = -nx * 0.28 + ny * 0.96;
    double stir = fbm(nx * 3 + 10, lat * 9, 4, 41);
    double bands = 0.5 + 0.5 * std::sin(lat * 19 + 3.2 * stir);
    Rgb surface = mix(dac(44, 24, 12), dac(62, 50, 34), bands);
    surface = mix(surface, dac(52, 36, 20), 0.5 * smoothstep(0.5, 0.8, fbm(nx * 8, lat * 20, 3, 43)));
    double storm = std::hypot((nx + 0.25) / 0.17, (lat - 0.32) / 0.08);
    if (storm < 1) surface = mix(dac(58, 30, 16), surface, storm * storm);
    // The ring's shadow falls across the upper half.
    double shadowLat = std::fabs(lat + 0.42);
    if (shadowLat < 0.05) surface = surface * 0.45;
    out = surface * (0.10 + 0.9 * std::pow(lit, 1.2));
    out = out + dac(20, 8, 10) * std::pow(1 - nz, 4);
    return true;
  }
  if (ring) {
    double shade = 0.5 + 0.5 * std::sin(ringR * 0.7);
    Rgb rc = mix(dac(40, 26, 22), dac(62, 50, 36), shade);
    if (!inFront && d < mr) return false;
    // The planet's shadow falls on the far ring.
    out = rc * (inFront ? 1.0 : 0.8);
    return true;
  }
  return false;
}

// The hot-air balloon, its envelope in red and gold gores lit from the sun.
bool balloonAt(double x, double y, Rgb& out) {
  const double bx = 264, by = 122;
  double dx = x - bx, dy = y - by;
  // Envelope: a circle that narrows to a point below.
  double narrow = dy > 0 ? 1.0 - 0.55 * std::pow(clamp01(dy / 62.0), 1.4) : 1.0;
  double ex = dx / (40 * narrow), ey = dy / (dy > 0 ? 62.0 : 44.0);
  if (ex * ex + ey * ey < 1.0 && dy < 58) {
    double nx = clamp01(std::fabs(ex)) * (ex < 0 ? -1 : 1), nz = std::sqrt(std::max(0.0, 1 - nx * nx));
    double lit = clamp01(0.55 * nx + 0.35 * clamp01(ey + 0.4) + 0.55 * nz);
    double gore = std::asin(std::clamp(nx, -1.0, 1.0)) * 6 / 3.14159265;
    int stripe = int(std::floor(gore + 6)) % 2;
    Rgb base = stripe ? dac(58, 12, 8) : dac(62, 44, 8);
    if (std::fabs(ey - 0.25) < 0.06) base = dac(20, 30, 50);  // a blue band around the middle
    out = base * (0.18 + 0.9 * lit) + dac(12, 8, 2) * std::pow(lit, 6);
    return true;
  }
  // Ropes and the basket.
  if (dy > 56 && dy < 74) {
    double spread = 17 - (dy - 56) * 0.55;
    for (double s : {-1.0, 1.0})
      if (std::fabs(dx - s * spread) < 0.7) {
        out = dac(20, 10, 6);
        return true;
      }
  }
  if (dy >= 74 && dy < 86 && std::fabs(dx) < 9) {
    double lit = clamp01(0.5 + dx / 18);
    out = mix(dac(16, 8, 3), dac(44, 26, 10), lit);
    if (int(y) % 3 == 0) out = out * 0.7;
    return true;
  }
  return false;
}

// The headland on the left with its lighthouse.
double cliffTop(double x) {
  if (x > 250) return 1e9;
  double base = 164 + 0.004 * x * x + 26 * fbm(x / 40, 3.3, 4, 51);
  return x > 200 ? base + (x - 200) * 3.4 : base;
}

bool headlandAt(double x, double y, Rgb& out) {
  // Lighthouse: a tapered tower with red bands, gallery, lamp room and roof.
  double tx = 90;
  double top = cliffTop(tx);
  if (y > 131 && y < top + 4) {
    double half = 8 + (y - 131) * 0.07;
    if (std::fabs(x - tx) < half) {
      double u = (x - tx) / half;
      double lit = clamp01(0.5 + 0.55 * u);  // the sun is to the right
      Rgb wall = (int((y - 131) / 11) % 2 == 0) ? dac(60, 54, 46) : dac(54, 14, 10);
      out = wall * (0.25 + 0.8 * lit);
      if (std::fabs(x - tx) < 2 && int(y) % 22 > 16 && y > 145) out = dac(63, 52, 26);  // lit windows
      return true;
    }
  }
  if (y > 127 && y <= 131 && std::fabs(x - tx) < 13) {  // gallery
    out = dac(14, 10, 12) + dac(30, 18, 8) * clamp01((x - tx) / 13 + 0.5);
    return true;
  }
  if (y > 110 && y <= 127 && std::fabs(x - tx) < 8.5) {  // lamp room
    double lamp = std::exp(-std::pow(std::hypot(x - tx, y - 120) / 5.0, 2));
    out = mix(dac(30, 24, 12), dac(63, 62, 48), clamp01(0.35 + lamp));
    if (std::fabs(x - tx) > 6.5 || int(x - tx + 100) % 5 == 0) out = dac(12, 8, 8);
    return true;
  }
  if (y > 96 && y <= 110 && std::fabs(x - tx) < 10 - (110 - y) * 0.68) {  // roof
    out = mix(dac(10, 4, 6), dac(44, 16, 10), clamp01((x - tx) / 10 + 0.5));
    return true;
  }
  if (y > 91 && y <= 96 && std::fabs(x - tx) < 1) {
    out = dac(20, 14, 10);
    return true;
  }
  // The keeper's cottage beside the tower: white walls, a dark roof, one lit window.
  {
    const double hx0 = 36, hx1 = 64;
    double ground = std::min(cliffTop(hx0), cliffTop(hx1));
    double wallTop = ground - 14;
    if (x >= hx0 && x < hx1 && y >= wallTop && y < cliffTop(x) + 2) {
      double lit = (x > hx1 - 8) ? 0.95 : 0.5;  // the sunward end wall
      out = dac(52, 44, 40) * lit;
      if (x > 43 && x < 49 && y > wallTop + 4 && y < wallTop + 9) out = dac(63, 50, 22);
      if (x > 53 && x < 57 && y > wallTop + 6 && y < ground + 1) out = dac(20, 10, 8);
      return true;
    }
    double roofRise = std::min(x - (hx0 - 3), (hx1 + 3) - x) * 0.55;
    if (x >= hx0 - 3 && x < hx1 + 3 && y >= wallTop - roofRise && y < wallTop) {
      out = mix(dac(16, 6, 8), dac(40, 14, 10), clamp01((x - hx0) / (hx1 - hx0)));
      return true;
    }
  }
  // The rock.
  double ct = cliffTop(x);
  if (y >= ct && y < horizonY + 40) {
    double rock = fbm(x / 18, y / 10, 5, 53);
    double rim = clamp01(1 - (cliffTop(x + 3) - ct) * 0.3);  // faces that turn to the sun
    Rgb c = mix(dac(10, 5, 10), dac(26, 12, 12), rock);
    c = c * (0.9 + 0.1 * std::sin(y * 0.3 + 12 * fbm(x / 25, y / 40, 3, 55)));  // strata
    c = c + dac(34, 16, 4) * std::pow(rim, 3) * clamp01(1 - (y - ct) / 60);
    if (y - ct < 4) c = mix(dac(14, 16, 6), dac(40, 32, 10), rock);  // grass on the top edge
    out = c;
    return true;
  }
  return false;
}

// A beam of light from the lamp, sweeping to the left.
double beamAt(double x, double y) {
  double dx = x - 90, dy = y - 120;
  if (dx > -4) return 0;
  double ang = std::atan2(dy, -dx);
  double w = std::exp(-std::pow((ang + 0.04) / 0.07, 2)) * 1.6;
  return w * std::exp(dx / 220);
}

Rgb aboveSea(double x, double y, bool withObjects) {
  Rgb c = skyAt(x, y);
  Rgb o;
  if (withObjects && planetAt(x, y, o)) c = o;
  if (withObjects && balloonAt(x, y, o)) c = o;
  c = c + dac(40, 36, 20) * beamAt(x, y);
  return c;
}

bool headlandAt(double x, double y, Rgb& out);
bool islandAt(double x, double y, Rgb& out);

// What the sea reflects: the sky, the sun, the islands and the headland; the balloon and the
// planet stand too high to show in the near water, which the credits cover anyway.
Rgb reflected(double x, double y) {
  Rgb c = aboveSea(x, y, false), o;
  if (islandAt(x, y, o)) c = o;
  if (headlandAt(x, y, o)) c = o * 0.8;
  return c;
}

// The sea: reflections of the sky broken by waves, a glitter path under the sun, a small
// sailing boat, and distant islands on the horizon.
Rgb seaAt(double x, double y) {
  double depth = (y - horizonY);
  double wave = fbm(x / (30 + depth * 0.5), y / (2 + depth * 0.08), 4, 61) - 0.5;
  double ry = horizonY - depth * (1.0 + 0.6 * wave) - 2;
  double rx = x + wave * depth * 0.4;
  Rgb refl = reflected(rx, std::max(0.0, ry));
  Rgb deep = dac(8, 4, 16);
  double fres = clamp01(0.9 - depth / 450);
  Rgb c = mix(deep, refl, fres * 0.85);
  // Glitter under the sun.
  double glitter = std::exp(-std::pow((x - sunX) / (26 + depth * 0.45), 2)) * smoothstep(0.05, 0.3, wave + 0.2);
  c = c + dac(40, 30, 10) * glitter * clamp01(1.2 - depth / 300);
  return c;
}

bool islandAt(double x, double y, Rgb& out) {
  // Low islands on the horizon to the right of the sun.
  double h = 0;
  if (x > 430 && x < 640) h = 9 * std::sin((x - 430) / 210 * 3.14159) + 4 * fbm(x / 20, 2, 3, 71);
  if (x > 250 && x < 330) h = 5 * std::sin((x - 250) / 80 * 3.14159);
  if (h > 0 && y > horizonY - h && y <= horizonY + 1) {
    out = mix(dac(16, 6, 14), dac(36, 14, 12), clamp01((x - 400) / 200));
    return true;
  }
  return false;
}

bool boatAt(double x, double y, Rgb& out) {
  const double bx = 470, by = 410;
  if (y > by && y < by + 7 && std::fabs(x - bx) < 22 - (y - by) * 1.4) {
    out = dac(8, 4, 8);
    return true;
  }
  // Mast, and a jib forward of it.
  double top = by - 46;
  if (y > top - 4 && y <= by && std::fabs(x - bx) < 0.8) {
    out = dac(10, 5, 6);
    return true;
  }
  if (y > top && y <= by && x >= bx - 1 && x < bx + 1 + (y - top) * 0.5) {
    out = mix(dac(50, 34, 22), dac(63, 54, 40), clamp01((x - bx) / 20));
    return true;
  }
  if (y > top && y <= by && x < bx - 1 && x > bx - 2 - (y - top) * 0.32) {
    out = dac(36, 20, 18);
    return true;
  }
  return false;
}

// A few birds over the water, gliding towards the sun.
bool birdAt(double x, double y, Rgb& out) {
  const double birds[][3] = {{330, 250, 1.0}, {352, 262, 0.8}, {318, 270, 0.7}, {372, 244, 0.6}, {600, 280, 0.9}};
  for (const auto& b : birds) {
    double dx = (x - b[0]) / b[2], dy = (y - b[1]) / b[2];
    double wing = std::fabs(dx) < 7 ? -std::fabs(dx) * 0.45 + 0.12 * dx * dx * 0.2 : 1e9;
    if (std::fabs(dy - wing) < 0.9 && std::fabs(dx) < 7) {
      out = dac(14, 6, 12);
      return true;
    }
  }
  return false;
}

Canvas paintBigPicture() {
  Canvas c(bigW, bigH);
  for (int y = 0; y < bigH; ++y)
    for (int x = 0; x < bigW; ++x) {
      double px = x + 0.5, py = y + 0.5;
      Rgb col;
      if (py < horizonY) col = aboveSea(px, py, true);
      else col = seaAt(px, py);
      Rgb o;
      if (islandAt(px, py, o)) col = o;
      if (birdAt(px, py, o)) col = o;
      // The boat's reflection, broken by the ripples.
      if (py > 417 && py < 470 && boatAt(px + 1.5 * std::sin(py * 0.9), 834 - py, o)) col = mix(col, o, 0.45);
      if (boatAt(px, py, o)) col = o;
      if (headlandAt(px, py, o)) col = o;
      c.at(x, y) = col;
    }
  return c;
}

// ---- portraits ------------------------------------------------------------------------------

struct Person {
  int left, width;  // columns of the portrait picture
  double lightX;    // -1 light from the left, +1 from the right
  Rgb skin, hair, cloth, accent;
  int hairStyle;    // 0 short, 1 long, 2 spiky
  bool glasses, headphones;
};

// A person's head and bust as the layers below paint them: the figure's centre line, the head's
// size and place, the shoulders, and the key light from one side with a cooler rim light from the
// other.
struct Figure {
  const Person& p;
  int top, bottom;
  double cx = p.left + p.width / 2.0;
  double headW = 25, headH = 32;               // half width and half height of the head
  double headY = top + headH + 16;             // centre of the head
  double chinY = headY + headH * 0.92;
  double shoulderY = chinY + 21;               // top of the shoulders at the frame's sides
  double side = p.lightX;                      // the key light comes from this side
  double key[3] = {side * 0.62, -0.42, 0.66};
  Rgb rim = dac(18, 26, 40);

  double lambert(double nx, double ny, double nz) const {
    return std::max(0.0, nx * key[0] + ny * key[1] + nz * key[2]);
  }
  double rimLight(double nx, double nz) const { return std::pow(clamp01(-nx * side), 3) * (1 - nz) * 0.9; }
};

// Each layer paints its part of the pixel at (px, py), u from the centre line, over what the
// layers before it painted: `col` is the pixel's colour, `ink` whether the figure covers it.
// Body: a torso with rounded shoulders and the slope of the neck muscles; the arms are
// marked by a seam a little inside the sides.
void paintBody(const Figure& f, double px, double py, double u, Rgb& col, bool& ink) {
  const Person& p = f.p;
  const double cx = f.cx, chinY = f.chinY, shoulderY = f.shoulderY, side = f.side;
  const int bottom = f.bottom;
  const Rgb& rim = f.rim;
  auto lambert = [&](double nx, double ny, double nz) { return f.lambert(nx, ny, nz); };
  auto rimLight = [&](double nx, double nz) { return f.rimLight(nx, nz); };
  double halfBody = std::min(p.width * 0.5 - 1, 48.0);
  double torso = sdBox(px, py, cx, (shoulderY + bottom) / 2.0, halfBody - 14, (bottom - shoulderY) / 2.0 - 14) - 14;
  double slopeShape = sdPolygon(px, py, {{cx - 11, chinY + 6}, {cx + 11, chinY + 6}, {cx + halfBody - 10, shoulderY + 4}, {cx - halfBody + 10, shoulderY + 4}});
  double body = std::min(torso, slopeShape);
  if (body < 0) {
    double w = u / halfBody;
    double nx = w * 0.9, ny = -0.05 - 0.7 * (1 - smoothstep(shoulderY - 12, shoulderY + 22, py)), nz = std::sqrt(std::max(0.05, 1 - nx * nx - ny * ny * 0.5));
    double lit = lambert(nx, ny, nz);
    Rgb cloth = p.cloth;
    // Jacket over a shirt: a V opening from the neck down to the first button.
    double vBottom = shoulderY + 70;
    double open = std::fabs(u) - (vBottom - py) * 0.3;
    bool shirt = open < 0 && py < vBottom;
    if (shirt) cloth = p.accent;
    col = cloth * (0.16 + 0.95 * lit) + rim * rimLight(nx, nz);
    // The open collar shows the throat in the upper part of the V.
    double collar = std::fabs(u) - (shoulderY + 16 - py) * 0.45;
    if (shirt && collar < 0) col = p.skin * (0.2 + 0.7 * lit);
    if (shirt && std::fabs(collar) < 1.0) col = p.accent * (0.3 + 0.5 * lit);
    if (!shirt && open < 2.5 && py < vBottom + 2) col = col * 0.55;  // lapel edge
    if (shirt && std::fabs(u) < 1 && py > chinY + 20) col = col * 0.8;  // shirt placket
    for (int b = 0; b < 3; ++b)
      if (std::hypot(u, py - (vBottom + 12 + 26 * b)) < 2.2) col = dac(10, 8, 6) + dac(30, 26, 20) * lit;  // buttons
    if (!shirt && std::fabs(u) < 0.8 && py > vBottom) col = col * 0.7;  // where the jacket closes
    double arm = std::fabs(std::fabs(u) - halfBody * 0.74);
    if (arm < 1.0 && py > shoulderY + 18) col = col * 0.68;  // sleeve seam
    if (std::fabs(u + side * halfBody * 0.42) < 5 && std::fabs(py - (vBottom - 10)) < 1.5 && !shirt) col = p.accent * 0.9;  // pocket square
    col = col * (0.94 + 0.06 * std::sin(px * 0.3 + py * 0.07 + std::sin(py * 0.05) * 2));
    ink = true;
  }
}

// Neck, shaded under the chin.
void paintNeck(const Figure& f, double px, double py, double u, Rgb& col, bool& ink) {
  const Person& p = f.p;
  const double headH = f.headH, headY = f.headY, chinY = f.chinY, shoulderY = f.shoulderY;
  auto lambert = [&](double nx, double ny, double nz) { return f.lambert(nx, ny, nz); };
  if (py > headY + headH * 0.4 && py < shoulderY - 4 && std::fabs(u) < 11 - std::max(0.0, py - chinY) * 0.05) {
    double w = u / 11;
    double lit = lambert(w, 0.1, std::sqrt(1 - w * w)) * clamp01((py - chinY + 6) / 14);
    col = p.skin * (0.18 + 0.7 * lit);
    ink = true;
  }
}

// Head: an egg shape, narrower at the chin.
void paintHead(const Figure& f, double px, double py, double u, Rgb& col, bool& ink) {
  const Person& p = f.p;
  const double headW = f.headW, headH = f.headH, headY = f.headY, side = f.side;
  const Rgb& rim = f.rim;
  auto lambert = [&](double nx, double ny, double nz) { return f.lambert(nx, ny, nz); };
  auto rimLight = [&](double nx, double nz) { return f.rimLight(nx, nz); };
  double hy = (py - headY) / headH;
  double taper = hy > 0 ? 1 - 0.22 * hy * hy : 1 - 0.05 * hy * hy;
  double hx = u / (headW * taper);
  bool ear = std::hypot((std::fabs(u) - headW * 0.98) / 4.5, (py - headY - 2) / 8) < 1;
  if (hx * hx + hy * hy < 1 || ear) {
    double nz = std::sqrt(std::max(0.0, 1 - hx * hx - hy * hy));
    double nx = std::clamp(hx, -1.0, 1.0), ny = hy;
    // Facial relief: brow ridge, eye sockets, cheekbones and the nose bend the normal.
    double eyeY = headY - headH * 0.08, ex = headW * 0.4;
    double socket = 0;
    for (double s : {-1.0, 1.0}) socket += std::exp(-std::pow((u - s * ex) / 6.5, 2) - std::pow((py - eyeY) / 4.5, 2));
    double noseX = u / 3.2, noseY = (py - (headY + headH * 0.12)) / 10;
    double nose = std::exp(-noseX * noseX - noseY * noseY * 0.8);
    nx += nose * (u > 0 ? 0.5 : -0.5) * std::min(1.0, std::fabs(u) / 2.0);
    double lit = lambert(nx, ny, nz) * (1 - 0.35 * socket);
    if (ear) lit = lambert(u > 0 ? 0.8 : -0.8, 0, 0.4) * 0.8;
    col = p.skin * (0.2 + 0.95 * lit) + dac(8, 5, 3) * std::pow(lit, 8) + rim * rimLight(nx, nz);
    // Eyes: whites, iris, pupil and a catch light.
    for (double s : {-1.0, 1.0}) {
      double dx = u - s * ex, dy = py - eyeY;
      double eye = std::hypot(dx / 5.0, dy / 2.4);
      if (eye < 1) {
        col = dac(54, 52, 50) * (0.55 + 0.45 * lit);
        if (std::hypot(dx, dy * 1.2) < 2.3) col = p.hair * 0.6 + dac(4, 8, 10);
        if (std::hypot(dx, dy) < 1.1) col = dac(2, 2, 3);
        if (std::hypot(dx + side * 0.9, dy + 0.9) < 0.7) col = dac(63, 63, 63);
      }
      if (eye >= 1 && eye < 1.25 && dy < 0) col = col * 0.55;  // upper lid
      double brow = py - (eyeY - 6.5 + std::pow(dx / 5, 2) * 1.2);
      if (std::fabs(brow) < 1.2 && std::fabs(dx) < 6.5) col = p.hair * 0.75;
      if (p.glasses && std::fabs(std::hypot(dx / 7.2, dy / 5.6) - 1) < 0.13) col = dac(6, 6, 8) + dac(30, 30, 34) * lit;
    }
    if (p.glasses && std::fabs(py - eyeY + 1) < 0.8 && std::fabs(u) < ex - 6.5) col = dac(6, 6, 8);
    // Nose tip shadow and nostrils.
    double tipY = headY + headH * 0.3;
    if (std::fabs(py - tipY) < 1.1 && std::fabs(u) < 4) col = col * 0.7;
    if (py > tipY - 12 && py < tipY && u * side < 0 && std::fabs(u) < 3.5 && std::fabs(u) > 1) col = col * 0.8;
    // Mouth: lips with a darker parting line.
    double mouthY = headY + headH * 0.52;
    double mw = 7.5;
    if (std::fabs(u) < mw) {
      double curve = std::pow(u / mw, 2) * -1.4;
      double d = py - mouthY - curve;
      if (std::fabs(d) < 0.8) col = mix(p.skin, dac(20, 6, 6), 0.65) * (0.5 + 0.5 * lit);
      else if (d > 0 && d < 3.0 * (1 - std::pow(u / mw, 2))) col = mix(p.skin, dac(46, 14, 14), 0.45) * (0.4 + 0.7 * lit);
    }
    ink = true;
  }
}

// Hair, from a style's outline; strands run along it and take the key light.
void paintHair(const Figure& f, double px, double py, double u, Rgb& col, bool& ink) {
  const Person& p = f.p;
  const double cx = f.cx, headW = f.headW, headH = f.headH, headY = f.headY, side = f.side;
  const Rgb& rim = f.rim;
  auto rimLight = [&](double nx, double nz) { return f.rimLight(nx, nz); };
  double hd = 1e9;
  double capTop = headY - headH * 1.08;
  if (p.hairStyle == 0) {
    // Short and neat with a side parting.
    double cap = sdEllipse(px, py, cx, headY - headH * 0.12, headW * 1.1, headH * 1.0);
    double fringe = py - (headY - headH * 0.5 + 4 * std::sin((u + side * 6) * 0.15)) - std::fabs(u) * 0.35;
    hd = std::max(cap, std::min(fringe, py - headY + 4 - (std::fabs(u) > headW * 0.85 ? 14 : -100)));
  } else if (p.hairStyle == 1) {
    // Long hair falling past the shoulders, framing the face.
    double outline = sdEllipse(px, py, cx, headY + headH * 0.25, headW * 1.28, headH * 1.35);
    double face = sdEllipse(px, py, cx, headY + headH * 0.3, headW * 0.86, headH * 0.98);
    double fringe = py - (headY - headH * 0.45 + 5 * std::sin(u * 0.2));
    double tips = headY + headH * 2.35 + 5 * std::sin(u * 0.45) + 3 * std::sin(u * 1.3);
    double fall = std::max({sdBox(px, py, cx, headY + headH * 1.2, headW * 1.28, headH * 1.4), py - tips,
                            -sdBox(px, py, cx, headY + headH * 2.0, 13, headH)});
    hd = std::min(std::max(outline, -std::max(face, -fringe)), std::max(fall, -face));
    if (py < capTop) hd = std::max(hd, capTop - py);
  } else {
    // Short spikes.
    double spikes = headH * (1.02 + 0.18 * std::fabs(std::sin(u * 0.5)));
    hd = std::max(sdEllipse(px, py, cx, headY - headH * 0.15, headW * 1.08, spikes), py - (headY - headH * 0.48) - std::fabs(u) * 0.2);
  }
  if (hd < 0) {
    double w = u / (headW * 1.3);
    double strand = 0.82 + 0.18 * std::sin(px * 1.1 + std::sin(py * 0.15) * 4);
    double lit = clamp01(0.25 + 0.75 * (w * side * 0.9 + 0.35) - (py - headY) / (headH * 5));
    col = p.hair * (0.2 + 0.95 * lit) * strand + dac(12, 10, 8) * std::pow(lit, 5) + rim * rimLight(w, 0.3);
    ink = true;
  }
}

// Headphones round the neck and over the ears.
void paintHeadphones(const Figure& f, double px, double py, double u, Rgb& col, bool& ink) {
  const Person& p = f.p;
  const double cx = f.cx, headW = f.headW, headH = f.headH, headY = f.headY, side = f.side;
  if (p.headphones) {
    double band = std::fabs(sdEllipse(px, py, cx, headY - 2, headW * 1.22, headH * 1.14)) - 2.4;
    if (band < 0 && py < headY - 4) col = dac(10, 10, 14) + dac(34, 32, 40) * clamp01(0.5 + side * u / headW) * clamp01(-band), ink = true;
    for (double s : {-1.0, 1.0}) {
      double cup = sdBox(px, py, cx + s * headW * 1.12, headY + 1, 4.5, 9) - 2.5;
      if (cup < 0) {
        double lit = clamp01(0.35 + 0.55 * s * side);
        col = mix(dac(8, 8, 12), dac(40, 38, 48), lit);
        if (cup > -1.4) col = p.accent * (0.6 + 0.5 * lit);
        ink = true;
      }
    }
  }
}

// Head and shoulders in a tall frame, lit by a key light from one side and a cooler rim light
// from the other; `top` is the first row of the bust. The layers go from the back to the front.
void paintPerson(Canvas& c, std::vector<bool>& mask, const Person& p, int top, int bottom) {
  const Figure f{p, top, bottom};
  for (int y = top; y < bottom; ++y)
    for (int x = p.left; x < p.left + p.width; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double u = px - f.cx;
      Rgb col;
      bool ink = false;
      paintBody(f, px, py, u, col, ink);
      paintNeck(f, px, py, u, col, ink);
      paintHead(f, px, py, u, col, ink);
      paintHair(f, px, py, u, col, ink);
      paintHeadphones(f, px, py, u, col, ink);
      if (ink) {
        c.at(x, y) = col;
        mask[size_t(y) * size_t(c.width) + size_t(x)] = true;
      }
    }
}

// A small emblem for the top of a portrait column: a ring around a V in warm gold.
void paintEmblem(Canvas& c, std::vector<bool>& mask, double cx, double cy, double r) {
  for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y)
    for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
      if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
      double px = x + 0.5, py = y + 0.5;
      double d = sdEmblem(px, py, cx, cy, r);
      if (d > 0) continue;
      double lit = clamp01(0.55 - 0.45 * ((px - cx) + (py - cy)) / r);
      double edge = clamp01(-d / 2.5);
      Rgb col = mix(dac(30, 16, 4), dac(63, 50, 20), lit) * (0.6 + 0.4 * edge);
      c.at(x, y) = col;
      mask[size_t(y) * size_t(c.width) + size_t(x)] = true;
    }
}

// A wire cube icon for the coder's column.
void paintCubeIcon(Canvas& c, std::vector<bool>& mask, double cx, double cy, double s) {
  double pts[8][2];
  for (int i = 0; i < 8; ++i) {
    double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    double a = 0.6, b = 0.45;
    double x1 = x * std::cos(a) - z * std::sin(a), z1 = x * std::sin(a) + z * std::cos(a);
    double y1 = y * std::cos(b) - z1 * std::sin(b);
    pts[i][0] = cx + x1 * s, pts[i][1] = cy + y1 * s;
  }
  for (int y = int(cy - 2 * s); y <= int(cy + 2 * s); ++y)
    for (int x = int(cx - 2 * s); x <= int(cx + 2 * s); ++x) {
      if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
      double best = 1e9;
      for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
          if (!(i & bit)) best = std::min(best, sdSegment(x + 0.5, y + 0.5, pts[i][0], pts[i][1], pts[i | bit][0], pts[i | bit][1]));
      if (best < 1.6) {
        c.at(x, y) = mix(dac(20, 40, 63), dac(50, 60, 63), clamp01(1 - best / 1.6));
        mask[size_t(y) * size_t(c.width) + size_t(x)] = true;
      }
    }
}

// Eighth notes for the musician's column.
void paintNotes(Canvas& c, std::vector<bool>& mask, double x0, double y0) {
  for (int y = int(y0); y < int(y0 + 40); ++y)
    for (int x = int(x0); x < int(x0 + 44); ++x) {
      double px = x + 0.5, py = y + 0.5;
      double d = std::min({sdEllipse(px, py, x0 + 8, y0 + 32, 6, 4.5), sdEllipse(px, py, x0 + 34, y0 + 28, 6, 4.5),
                           sdBox(px, py, x0 + 13, y0 + 18, 1.3, 14), sdBox(px, py, x0 + 39, y0 + 14, 1.3, 14)});
      double beam = sdPolygon(px, py, {{x0 + 12, y0 + 3}, {x0 + 40.5, y0 - 1}, {x0 + 40.5, y0 + 5}, {x0 + 12, y0 + 9}});
      d = std::min(d, beam);
      if (d < 0) {
        c.at(x, y) = mix(dac(40, 20, 50), dac(60, 48, 63), clamp01(1 - (py - y0) / 40));
        mask[size_t(y) * size_t(c.width) + size_t(x)] = true;
      }
    }
}

// ---- name tiles -----------------------------------------------------------------------------

// The sheet's tiles and the screens' placements: archive/credit_layout.h.
void paintTiles(Canvas& c, std::vector<bool>& mask) {
  for (int tile = 1; tile <= archive::creditTileCount; ++tile) {
    const archive::CreditTile& t = archive::creditTiles[tile];
    const Letter& shape = letterShape(t.letter);
    const double weight = 1.9, margin = 4;
    double sy = (85 - 2 * margin) / (6 + weight);
    double sx = shape.advance > 0 ? (t.w - 2 * margin - weight * sy) / shape.advance : sy;
    std::string word(1, t.letter);
    auto d = [&](double px, double py) {
      // Non-uniform scale: distances measured in the vertical scale, close enough for shading.
      double gx = (px - t.sx - margin - weight * sy / 2) / sx;
      double gy = (py - t.sy - margin - weight * sy / 2) / sy;
      return sdWord(word, gx, gy, 0, weight) * std::min(sx, sy);
    };
    for (int y = t.sy; y < t.sy + 85; ++y)
      for (int x = t.sx; x < t.sx + t.w; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double dist = d(px, py);
        if (dist > 0) continue;
        double gx = d(px + 0.4, py) - d(px - 0.4, py), gy = d(px, py + 0.4) - d(px, py - 0.4);
        double n = std::hypot(gx, gy);
        if (n > 0) gx /= n, gy /= n;
        double v = (py - t.sy) / 85.0;
        double body = v < 0.5 ? lerp(0.55, 0.95, v / 0.5) : lerp(0.2, 0.6, (v - 0.5) / 0.5);
        double inner = clamp01(-dist / 5.0);
        double lit = 0.5 - 0.5 * (gx * 0.6 + gy * 0.8);
        double b = lerp(lit, body, smoothstep(0, 1, inner));
        // Stone grain in the face.
        b += 0.07 * (fbm(px / 5, py / 5, 3, 81) - 0.5);
        Rgb col = mix(dac(16, 7, 2), dac(60, 40, 12), clamp01(b)) + dac(4, 20, 30) * std::pow(clamp01(b), 7);
        c.at(x, y) = col;
        mask[size_t(y) * 320 + size_t(x)] = true;
      }
  }
}

struct CreditArt {
  Palette palette{};  // entries 0..127 (the upper half repeats them)
  Indexed big{bigW, bigH};
  Indexed portraits{320, 360};
  Indexed tiles{320, 170};
};

const CreditArt& creditArt() {
  static const CreditArt art = [] {
    CreditArt a;
    Canvas big = paintBigPicture();
    Canvas portraits(320, 360);
    std::vector<bool> portraitMask(320 * 360, false);
    const Person people[3] = {
        {0, 85, -1, dac(50, 36, 28), dac(12, 8, 6), dac(10, 20, 40), dac(50, 50, 54), 0, true, false},
        {86, 84, 1, dac(54, 40, 32), dac(50, 22, 8), dac(36, 10, 16), dac(58, 52, 40), 1, false, false},
        {171, 134, -1, dac(42, 28, 20), dac(22, 20, 24), dac(14, 30, 22), dac(60, 34, 10), 2, false, true},
    };
    paintCubeIcon(portraits, portraitMask, 42.5, 38, 17);
    paintEmblem(portraits, portraitMask, 128, 38, 32);
    paintNotes(portraits, portraitMask, 216, 300);
    paintPerson(portraits, portraitMask, people[0], 84, 360);
    paintPerson(portraits, portraitMask, people[1], 84, 360);
    paintPerson(portraits, portraitMask, people[2], 4, 296);
    Canvas tileCanvas(320, 170);
    std::vector<bool> tileMask(320 * 170, false);
    paintTiles(tileCanvas, tileMask);

    std::vector<Rgb> samples;
    for (size_t i = 0; i < big.pixels.size(); i += 3) samples.push_back(big.pixels[i]);
    for (int rep = 0; rep < 3; ++rep) {
      for (size_t i = 0; i < portraits.pixels.size(); ++i)
        if (portraitMask[i]) samples.push_back(portraits.pixels[i]);
      for (size_t i = 0; i < tileCanvas.pixels.size(); ++i)
        if (tileMask[i]) samples.push_back(tileCanvas.pixels[i]);
    }
    // Entries 0 (black), 1 (the background) and 111 (shown as the background) are fixed.
    std::vector<Dac> colours = medianCut(samples, 125);
    std::sort(colours.begin(), colours.end(), [](const Dac& x, const Dac& y) {
      return x[0] * 3 + x[1] * 6 + x[2] < y[0] * 3 + y[1] * 6 + y[2];
    });
    a.palette[0] = {0, 0, 0};
    a.palette[1] = {4, 3, 8};
    size_t k = 0;
    for (int e = 2; e < 128; ++e) {
      if (e == 111) continue;
      a.palette[size_t(e)] = k < colours.size() ? colours[k++] : Dac{0, 0, 0};
    }
    a.palette[111] = a.palette[1];
    std::vector<bool> usable(256, false);
    for (int e = 0; e < 128; ++e) usable[size_t(e)] = e != 111;
    a.big = ditherToPalette(big, a.palette, 0, 127, &usable, 0.8);
    std::vector<bool> ink(256, false);
    for (int e = 2; e < 128; ++e) ink[size_t(e)] = e != 111;
    Indexed p = ditherToPalette(portraits, a.palette, 0, 127, &ink, 0.6);
    for (size_t i = 0; i < p.pixels.size(); ++i) a.portraits.pixels[i] = portraitMask[i] ? uint8_t(p.pixels[i] + 128) : 1;
    Indexed t = ditherToPalette(tileCanvas, a.palette, 0, 127, &ink, 0.6);
    for (size_t i = 0; i < t.pixels.size(); ++i) a.tiles.pixels[i] = tileMask[i] ? uint8_t(t.pixels[i] + 128) : 1;
    for (int e = 0; e < 128; ++e) a.palette[size_t(e + 128)] = a.palette[size_t(e)];
    return a;
  }();
  return art;
}

}  // namespace

Bytes makeCreditPalette() {
  const CreditArt& art = creditArt();
  Bytes out;
  for (int e = 0; e < 128; ++e)
    for (int k = 0; k < 3; ++k) out.push_back(art.palette[size_t(e)][size_t(k)]);
  return out;
}

Bytes makePortraits() {
  const CreditArt& art = creditArt();
  for (uint8_t v : art.portraits.pixels) check(v == 1 || v >= 128, "portraits: colour outside 128..255 and background 1");
  addPreview("portraits", art.portraits, art.palette);
  return art.portraits.pixels;
}

Bytes makeNameTiles() {
  const CreditArt& art = creditArt();
  for (uint8_t v : art.tiles.pixels) check(v == 1 || v >= 128, "name tiles: colour outside 128..255 and background 1");
  addPreview("name_tiles", art.tiles, art.palette);
  // Preview: the three credit screens' tile rows as they spell the handles.
  Indexed view(620, 3 * 95, 1);
  for (int r = 0; r < 3; ++r) {
    const archive::CreditLayout& layout = archive::creditLayouts[r];
    for (int p = 0; p < layout.tileCount; ++p) {
      const archive::TilePlacement& pl = layout.tiles[p];
      const archive::CreditTile& t = archive::creditTiles[pl.tile];
      const int d = t.shift;
      for (int j = 0; j < archive::creditTileHeight; ++j)
        for (int i = 0; i < t.w; ++i)
          if (pl.x + i + d < 620) view.at(pl.x + i + d, r * 95 + 5 + j) = art.tiles.at(t.sx + i, t.sy + j);
    }
  }
  addPreview("name_tiles_spelled", view, art.palette);
  return art.tiles.pixels;
}

Bytes makeBigPicture() {
  const CreditArt& art = creditArt();
  for (uint8_t v : art.big.pixels) check(v < 128 && v != 111, "big picture: colour outside the lower half");
  addPreview("big_picture", art.big, art.palette);
  // Preview: a credit screen as shown: the picture at half brightness, a spotlight disc at
  // full brightness.
  Palette half = art.palette;
  for (int e = 0; e < 128; ++e)
    for (int k = 0; k < 3; ++k) half[size_t(e)][size_t(k)] = uint8_t(art.palette[size_t(e)][size_t(k)] * 30 / 63);
  const int centres[3][2] = {{90, 120}, {264, 130}, {519, 150}};
  for (int s = 0; s < 3; ++s) {
    Indexed view(art.big);
    for (int y = 0; y < bigH; ++y)
      for (int x = 0; x < bigW; ++x)
        if (std::hypot(x - centres[s][0], y - centres[s][1]) <= 100.5) view.at(x, y) = uint8_t(view.at(x, y) + 128);
    for (int y = 0; y < bigH; ++y)
      for (int x = 0; x < bigW; ++x)
        if ((y >= 500 && x <= 620) || (x >= 660 && y <= 460)) view.at(x, y) = 1;
    addPreview("credit_screen_" + std::to_string(s + 1), view, half);
  }
  return bottomUp(art.big);
}

}  // namespace gen
