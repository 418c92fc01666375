// The entry operations of part one's twenty effects, in the order the sequencer runs them.
// Each runs to completion inside its window and palette entries 1 to 190 (slots 4 to 20) or on
// the full screen (the intro, slots 1 to 3).
#pragma once

namespace effects {

void runIntro();                 // slot 1
void runRippleTitleEffect();     // slot 2
void runCloudLogoEffect();       // slot 3
void runTorusEffect();           // slot 4
void runShadedCubeEffect();      // slot 5
void runDoublePyramidEffect();   // slot 6
void runRadialFlowEffect();      // slot 7
void runLandscapeEffect();       // slot 8
void runBallCubeEffect();        // slot 9
void runBallHelixEffect();       // slot 10
void runPlasmaEffect();          // slot 11
void runRingsEffect();           // slot 12
void runWobblingCubeEffect();    // slot 13
void runGlowSprayEffect();       // slot 14
void runRotatingZoomEffect();    // slot 15
void runTwinCubesEffect();       // slot 16
void runGlowWireframeEffect();   // slot 17
void runTwinGradientsEffect();   // slot 18
void runCurvedWireCubeEffect();  // slot 19
void runPointCloudEffect();      // slot 20

}  // namespace effects
