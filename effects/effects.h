// The entry operations of part one's twenty effects, in the order the sequencer runs them.
// Each runs to completion inside its window and palette entries 1 to 190 (slots 4 to 20) or on
// the full screen (the intro, slots 1 to 3).
//
// The declarations are weak while the effects are being written: the sequencer runs a slot only
// when its effect is linked in.
#pragma once

#define VELMOR_EFFECT __attribute__((weak))

VELMOR_EFFECT void runIntro();                 // slot 1
VELMOR_EFFECT void runRippleTitleEffect();     // slot 2
VELMOR_EFFECT void runCloudLogoEffect();       // slot 3
VELMOR_EFFECT void runTorusEffect();           // slot 4
VELMOR_EFFECT void runShadedCubeEffect();      // slot 5
VELMOR_EFFECT void runDoublePyramidEffect();   // slot 6
VELMOR_EFFECT void runRadialFlowEffect();      // slot 7
VELMOR_EFFECT void runLandscapeEffect();       // slot 8
VELMOR_EFFECT void runBallCubeEffect();        // slot 9
VELMOR_EFFECT void runBallHelixEffect();       // slot 10
VELMOR_EFFECT void runPlasmaEffect();          // slot 11
VELMOR_EFFECT void runRingsEffect();           // slot 12
VELMOR_EFFECT void runWobblingCubeEffect();    // slot 13
VELMOR_EFFECT void runGlowSprayEffect();       // slot 14
VELMOR_EFFECT void runRotatingZoomEffect();    // slot 15
VELMOR_EFFECT void runTwinCubesEffect();       // slot 16
VELMOR_EFFECT void runGlowWireframeEffect();   // slot 17
VELMOR_EFFECT void runTwinGradientsEffect();   // slot 18
VELMOR_EFFECT void runCurvedWireCubeEffect();  // slot 19
VELMOR_EFFECT void runPointCloudEffect();      // slot 20
