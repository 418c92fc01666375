// The vector engine: face planes, the depth sort, step-angle tables and the real-to-integer
// conversions shared by every formula of the engine.
#include "engine/mesh.h"

#include <cmath>
#include <utility>

namespace engine {

int32_t truncToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;  // also catches NaN
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t nearestInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  // The limit sits half a unit below 2^31 because 2147483647.5 would round to 2147483648, which
  // does not fit.
  if (!(v < 2147483647.5)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(v));  // default rounding mode: ties to even
}

// The normal is b x a, which points into the cube for cubeMesh: face 1 gives raw (4, 0, 0) and d =
// 4, so an eye beyond that face gets a negative plane value.
void computeFacePlanes(const Mesh& mesh, FacePlane* planes, NormalForm form) {
  for (uint16_t f = 1; f <= mesh.faceCount; ++f) {
    const Vertex& v1 = mesh.vertices[mesh.faces[f].v[0]];
    const Vertex& v2 = mesh.vertices[mesh.faces[f].v[1]];
    const Vertex& v3 = mesh.vertices[mesh.faces[f].v[2]];
    double ax = v1.x - v2.x, ay = v1.y - v2.y, az = v1.z - v2.z;
    double bx = v1.x - v3.x, by = v1.y - v3.y, bz = v1.z - v3.z;
    FacePlane& p = planes[f];
    p.nx = by * az - bz * ay;
    p.ny = bz * ax - bx * az;
    p.nz = bx * ay - by * ax;
    if (form == NormalForm::unit) {
      // A face whose first three vertices lie on one line has length 0 and yields NaN here. The
      // offset d is computed after the division so that it matches the chosen normal.
      double len = std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz);
      p.nx /= len;
      p.ny /= len;
      p.nz /= len;
    }
    p.d = ((-p.nx) * v1.x - p.ny * v1.y) - p.nz * v1.z;
  }
}

void sortFaces(DepthRecord* records, int16_t lo, int16_t hi) {
  int16_t i = lo;
  int16_t j = hi;
  // The index sum is taken as an unsigned 16-bit value.
  uint16_t middle = static_cast<uint16_t>(static_cast<uint16_t>(lo + hi) / 2);
  // The key is copied because the swaps may move the pivot record. Callers must pass lo <= hi.
  double pivot = records[middle].key;
  do {
    while (records[i].key < pivot) ++i;
    while (records[j].key > pivot) --j;
    // Including i == j moves both indices past that record, which lets the loop end.
    if (i <= j) {
      std::swap(records[i], records[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) sortFaces(records, lo, j);
  if (i < hi) sortFaces(records, i, hi);
}

int8_t signOf(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

void buildAngleTables(AngleTables& tables) {
  constexpr double twoPi = 6.283185307179586;
  for (uint16_t i = 0; i < stepsPerTurn; ++i) {
    tables.sinTable[i] = std::sin(i * twoPi / stepsPerTurn);
    tables.cosTable[i] = std::cos(i * twoPi / stepsPerTurn);
  }
}

uint16_t stepAngle(uint16_t angle, int32_t delta) {
  // 64 bits hold any sum. The remainder keeps the sign, so 3 - 10 gives -7 and then 4993.
  int64_t a = (static_cast<int64_t>(angle) + delta) % stepsPerTurn;
  if (a < 0) a += stepsPerTurn;
  return static_cast<uint16_t>(a);
}

const Vertex cubeVertices[9] = {
    {0, 0, 0},   {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1},
    {1, -1, -1}, {1, -1, 1},   {1, 1, 1},   {1, 1, -1}};
// All six windings give inward normals; reversing one would flip that face's visibility.
const Face cubeFaces[7] = {{{0, 0, 0, 0}},  {{1, 2, 3, 4}}, {{5, 6, 2, 1}}, {{6, 7, 3, 2}},
                           {{7, 8, 4, 3}}, {{8, 5, 1, 4}}, {{8, 7, 6, 5}}};
const Mesh cubeMesh{cubeVertices, 8, cubeFaces, 6};

}  // namespace engine
