// Painting toolkit of the archive generator: true-colour canvases, shape distances, value noise,
// a geometric stroke alphabet for large lettering, and the reduction of a true-colour picture to
// the 6-bit palette entries that a region is shown with.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace paint {

struct Rgb {
  double r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb mix(Rgb a, Rgb b, double t) { return a + (b - a) * t; }
// A colour given in the DAC's 6-bit scale (0..63), as the palettes store them.
inline Rgb dac(double r, double g, double b) { return {r / 63.0, g / 63.0, b / 63.0}; }

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double smoothstep(double e0, double e1, double x) {
  double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

struct Canvas {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Canvas(int w, int h, Rgb fill = {}) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  Rgb& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  const Rgb& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// One byte a pixel, row 0 first.
struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  Indexed(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

using Dac = std::array<uint8_t, 3>;  // red, green, blue, 0..63
// A full 256-entry palette as the DAC holds it.
using Palette = std::array<Dac, 256>;
Dac toDac(Rgb c);
Rgb fromDac(Dac d);

// Value noise and fractal sums with a fixed lattice hash, so every build paints the same.
double hashNoise(int x, int y, uint32_t seed);
double valueNoise(double x, double y, uint32_t seed);
double fbm(double x, double y, int octaves, uint32_t seed);

// Signed distances (negative inside).
double sdSegment(double px, double py, double ax, double ay, double bx, double by);
double sdBox(double px, double py, double cx, double cy, double hw, double hh);
double sdCircle(double px, double py, double cx, double cy, double r);
double sdEllipse(double px, double py, double cx, double cy, double rx, double ry);
double sdPolygon(double px, double py, const std::vector<std::array<double, 2>>& pts);

// The stroke alphabet: each capital is a set of polylines on a grid 0..4 wide (M and W 0..5,
// I 0..0) and 0..6 high, y downward. A letter is the set of points within half a stroke of its
// lines; strokes end square so the letters stay blocky and bold.
struct Letter {
  double advance = 4;                                     // grid units the letter spans
  std::vector<std::vector<std::array<double, 2>>> lines;  // polylines in grid units
};
const Letter& letterShape(char c);
// Width of a word's centre lines in grid units: letters stand `gap` apart from ink to ink.
double wordWidth(const std::string& word, double gap, double weight);
// Distance from (px, py) in grid units to the lettering of the word whose first stroke's centre
// line starts at the origin (top at y 0); the stroke is `weight` grid units thick and letters
// stand `gap` apart from ink to ink.
double sdWord(const std::string& word, double px, double py, double gap, double weight);

// The show's emblem: a ring around a pointed V, centred on (cx, cy) with outer radius r.
double sdEmblem(double px, double py, double cx, double cy, double r);

// Nearest palette entry among entries [first, last] (squared distance in 6-bit units, weighted
// for the eye).
int nearestEntry(const Palette& palette, int first, int last, Rgb colour, const std::vector<bool>* allowed = nullptr);
// Reduces a canvas to entries [first, last] of the palette with error diffusion.
Indexed ditherToPalette(const Canvas& canvas, const Palette& palette, int first, int last,
                        const std::vector<bool>* allowed = nullptr, double strength = 0.85);
// Builds `count` colours representing the given sample colours (median cut), deterministic.
std::vector<Dac> medianCut(std::vector<Rgb> samples, int count);

}  // namespace paint
