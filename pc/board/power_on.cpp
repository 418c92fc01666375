// Power-on of a fresh machine, the same for the native machine in shared memory
// (pc/board/power.cpp) and the web page's in ordinary memory (host/web/machine_web.cpp).
#include "pc/board/machine_state.h"

namespace pc {

void powerOnFresh(MachineState& m, ClockMode clock, VideoOut video, uint32_t baseMemoryKb) {
  m.magic = machineMagic;
  m.version = machineVersion;
  m.bytes = sizeof(MachineState);
  m.clock = clock;
  m.video = video;
  m.baseMemoryKb = baseMemoryKb;
  m.expectedRunSeconds = expectedRunSecondsBeforePowerOn();
  // retrace 0 is the power-on instant; the first frame shown is retrace 1
  m.retraceMilliHz = modeRetraceMilliHz(modeText80x25);
  m.retracesPassed = 1;
  m.retracesLatched = 1;
  initVideo();
}

}  // namespace pc
