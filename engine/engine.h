// The vector engine of part one's 3D effects: mesh records, face planes, step-angle tables and the
// depth sort (mesh.h), the orbit camera, light, projection, shading and visibility (view.h), the
// four-corner fillers and span routines (fill.h). It draws through the graphics unit (gfx/). The
// engine holds no effect's state: every table, noise table and angle belongs to the effect.
#pragma once
#include "engine/fill.h"
#include "engine/mesh.h"
#include "engine/view.h"
