// The graphics unit, shared by all three programs: 320 x 200 pages and their block operations
// (pages.h), the palette table, fades and the retrace wait (palette.h), lines, triangles and the
// integer square root (draw.h), and the int-to-index conversion of tables (index.h). It uses only
// the machine's video adapter (pc/video.h).
#pragma once
#include "gfx/draw.h"
#include "gfx/index.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
