// Mesh records of the vector engine: vertices, faces, face planes, screen points, depth records,
// the sine and cosine tables of step angles, and the depth sort.
//
// Numbering from 1: vertex and face arrays handed to the engine are indexed by the vertex or face
// number, so element 0 is unused and an array of n records has n + 1 elements.
#pragma once
#include <cstdint>

namespace engine {

struct Vertex {
  double x, y, z;  // object coordinates
};

// Three or four vertex numbers (from 1) in the mesh's winding order. A triangle has v[3] = 0; it
// is drawn through the four-corner fillers with one corner repeated.
struct Face {
  uint8_t v[4];
};

// The plane of a face in object coordinates: normal (nx, ny, nz) and offset d.
struct FacePlane {
  double nx, ny, nz, d;
};

// A projected vertex: page pixel coordinates and, where the effect needs them, the shade (its low
// byte is the colour) and the depth (trunc of the vertex's depth).
struct ScreenPoint {
  int16_t x, y;
  int16_t shade;
  int16_t depth;
};

// A face's sort key (a larger key is farther away) and its face number.
struct DepthRecord {
  double key;
  uint8_t face;
};

// A mesh as the engine sees it; both arrays are indexed from 1.
struct Mesh {
  const Vertex* vertices;
  uint16_t vertexCount;
  const Face* faces;
  uint16_t faceCount;
};

// The cube that several effects turn: vertices 1 to 8 at the corners (+-1, +-1, +-1) and six
// quadrilateral faces (vertex 0 and face 0 unused, as meshes number from 1).
extern const Vertex cubeVertices[9];
extern const Face cubeFaces[7];
extern const Mesh cubeMesh;

enum class NormalForm : uint8_t {
  raw,   // n = B x A as computed
  unit,  // n / |n|
};

// Fills planes[1..faceCount] from the first three vertices of each face.
void computeFacePlanes(const Mesh& mesh, FacePlane* planes, NormalForm form);

// Sorts records[lo..hi] ascending by key (quicksort with the middle record as pivot; the order of
// equal keys is the one its steps produce).
void sortFaces(DepthRecord* records, int16_t lo, int16_t hi);

// 1 for x > 0, -1 for x < 0, 0 for 0.
int8_t signOf(double x);

// ---- Step angles: 5000 steps a turn ----
constexpr uint16_t stepsPerTurn = 5000;
constexpr uint16_t halfTurn = 2500;

// Entry i = sin resp. cos of 2 pi i / 5000 for i = 0..4999; room for 5001 entries, the last never
// written or read. An effect that uses step angles owns one instance (about 80 KB, on the heap).
struct AngleTables {
  double sinTable[stepsPerTurn + 1];
  double cosTable[stepsPerTurn + 1];
};
void buildAngleTables(AngleTables& tables);

// (angle + delta) mod 5000 for a step angle in 0..4999 and any delta: 4999 + 19 gives 18.
uint16_t stepAngle(uint16_t angle, int32_t delta);

// Real to integer conversions of the engine's formulas. Values beyond the 32-bit range (never
// produced by the effects' constants) saturate instead of being undefined.
int32_t truncToInt(double v);    // toward zero
int32_t nearestInt(double v);    // to the nearest integer, ties to even

}  // namespace engine
