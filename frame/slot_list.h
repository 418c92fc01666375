// The one table of part one's twenty slots, in the order the show runs them. A row holds the
// slot's number, its identifier (frame::slot::), its short name for the development program, its
// length (the end tick of an effect beside the text pages, shortSlotTicks or longSlotTicks; 0 for
// the intro, which keeps its own time), the entry operation of its effect (effects/effects.h) and
// its group beside the text pages (1 to 9, each one or two slots under one text page; 0 for the
// intro on the full screen).
//
// Every reader expands the list with the columns it needs, so that nothing about a slot is
// written twice: frame/ makes the identifiers and the names and lengths (slotTable), part1/ the
// entries and the groups, and the tests their cases. This header names the entries only as
// words; a reader that uses that column includes effects/effects.h.
#pragma once

// X(number, identifier, name, length, entry, group)
#define VELMOR_SLOTS(X)                                                          \
  X(1, intro, "intro", 0, runIntro, 0)                                           \
  X(2, rippleTitle, "ripple", 0, runRippleTitleEffect, 0)                        \
  X(3, cloudLogo, "cloudlogo", 0, runCloudLogoEffect, 0)                         \
  X(4, torus, "torus", longSlotTicks, runTorusEffect, 1)                         \
  X(5, shadedCube, "cube", shortSlotTicks, runShadedCubeEffect, 2)               \
  X(6, doublePyramid, "pyramid", shortSlotTicks, runDoublePyramidEffect, 2)      \
  X(7, radialFlow, "radialflow", shortSlotTicks, runRadialFlowEffect, 3)         \
  X(8, landscape, "landscape", shortSlotTicks, runLandscapeEffect, 3)            \
  X(9, ballCube, "ballcube", shortSlotTicks, runBallCubeEffect, 4)               \
  X(10, ballHelix, "ballhelix", shortSlotTicks, runBallHelixEffect, 4)           \
  X(11, plasma, "plasma", shortSlotTicks, runPlasmaEffect, 5)                    \
  X(12, rings, "rings", shortSlotTicks, runRingsEffect, 5)                       \
  X(13, wobblingCube, "wobblecube", shortSlotTicks, runWobblingCubeEffect, 6)    \
  X(14, glowSpray, "glowspray", shortSlotTicks, runGlowSprayEffect, 6)           \
  X(15, rotatingZoom, "rotozoom", shortSlotTicks, runRotatingZoomEffect, 7)      \
  X(16, twinCubes, "twincubes", shortSlotTicks, runTwinCubesEffect, 7)           \
  X(17, glowWireframe, "glowwire", shortSlotTicks, runGlowWireframeEffect, 8)    \
  X(18, twinGradients, "twingradients", longSlotTicks, runTwinGradientsEffect, 8) \
  X(19, curvedWireCube, "curvedcube", shortSlotTicks, runCurvedWireCubeEffect, 9) \
  X(20, pointCloud, "pointcloud", shortSlotTicks, runPointCloudEffect, 9)
