// Building blocks of the intro's three effects (intro.cpp, cloud_logo.cpp) that its tests drive
// directly: the block-letter meshes and their drawing, the composite onto the screen, the
// trail darkening and the seeded cloud texture. The effects themselves are entered through
// effects.h only.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/mesh.h"
#include "engine/view.h"

namespace effects {

namespace intro {

// A word of extruded block letters: walls first (faces 1..wallCount), then the front faces.
// Both vectors are indexed from 1 (element 0 unused), as the engine's records are.
struct LetterMesh {
  std::vector<engine::Vertex> vertices;
  std::vector<engine::Face> faces;
  uint8_t wallCount = 0;
  uint16_t vertexCount() const { return static_cast<uint16_t>(vertices.size() - 1); }
  uint16_t faceCount() const { return static_cast<uint16_t>(faces.size() - 1); }
};

LetterMesh buildLogoMesh();  // the makers' word, 89 vertices, 13 walls and 15 fronts
LetterMesh buildWordMesh();  // PRESENTS, 195 vertices, 40 walls and 32 fronts

// A projected vertex of a word: page position (low 16 bits) and trunc of its depth, 0 when the
// vertex is behind the eye (then x and y keep what they held).
struct WordPoint {
  int16_t x = 0, y = 0;
  int16_t depth = 0;
};

// Projects every vertex with the fixed basis and fills the faces in order into the current page:
// a face is skipped when no corner is on the page, when a corner has depth 0, or when its shade
// (the depth sum div scale plus the wall or front add, as a byte) is 100 or more.
void drawLetterMesh(const LetterMesh& mesh, const engine::ViewBasis& view, WordPoint* points,
                    int16_t scale, uint8_t wallAdd, uint8_t frontAdd);

// The offsets oD, oR, oQ of a fixed basis from its eye and axes.
void completeOffsets(engine::ViewBasis& view);

// Screen bytes from `start` to 63999 := the page-4 byte where it is above 3, else the page-5 byte.
void compositeScreen(uint16_t start);

// Rows 8 to 191, columns column .. column + 159 of page 4 darken by 3, down to 0.
void dimHalf(uint16_t column);

// The cloud texture drawn from the program's generator seeded with `seed`, left on page 5
// (page 4 is used as work space and left cleared).
void buildCloudTexture(uint32_t seed);

}  // namespace intro

}  // namespace effects
