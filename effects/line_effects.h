// The drawing routines of three effects, declared here so that their tests can draw with them
// alone: the glowing wireframe's gradient lines and page decay (slot 17), the curved wire cube's
// brush strokes (slot 19) and the point cloud's additive discs (slot 20). Each routine draws on
// the current page and never writes outside its 64000 bytes.
#pragma once
#include <cstdint>

namespace effects {

namespace glowWireframe {

// Raises the pixel to c where it is darker (brighter pixels win).
void maxPlot(int16_t x, int16_t y, uint8_t c);
// A line from (x1, y1) to (x2, y2) whose colour runs from c1 to c2, drawn with maxPlot along the
// longer axis; the end point itself is not drawn.
void gradientLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2);
// Every byte of the page less 5, down to 0.
void decayPage();

}  // namespace glowWireframe

namespace curvedWire {

// The 3 x 3 brush: a mask cell of 0 skips its pixel. The counter steps through the mask once per
// cell and is never reset, so the skipped cells crawl along the strokes from frame to frame.
struct Brush {
  uint8_t mask[256];
  uint8_t counter;
};
// The points after the start point along the segment, each pressing the brush around it (every
// pressed pixel + 1, wrapping).
void brushLine(Brush& brush, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// A cubic curve through the control points, evaluated at 11 points and drawn with brushLine.
void curveStroke(Brush& brush, const int16_t x[4], const int16_t y[4]);

}  // namespace curvedWire

namespace pointCloud {

// Adds c (wrapping) to every pixel of the disc of radius r around (cx, cy); pixels outside the
// page are not written.
void disc(int16_t cx, int16_t cy, int16_t r, uint8_t c);

}  // namespace pointCloud

}  // namespace effects
