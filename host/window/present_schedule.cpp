// The monitor's timing against the host's display (see the header): at each refresh, the newest
// finished frame, or in smooth mode the blend of the two retrace frames around a moment one
// retrace earlier.
#include "host/window/present_schedule.h"

namespace host {
namespace {

// The newest frame finished at `at`, or -1.
int newestAt(const RetraceFrame* frames, size_t count, int64_t at) {
  int newest = -1;
  for (size_t i = 0; i < count && frames[i].ns <= at; ++i) newest = static_cast<int>(i);
  return newest;
}

}  // namespace

bool blendsFrames(PresentMode mode, int64_t refreshNs, int64_t retraceNs) {
  if (mode != PresentMode::smooth || refreshNs <= 0 || retraceNs <= 0) return false;
  const int64_t apart = refreshNs > retraceNs ? refreshNs - retraceNs : retraceNs - refreshNs;
  return apart * 100 > retraceNs;
}

PresentChoice choosePresent(PresentMode mode, int64_t refreshNs, int64_t retraceNs, int64_t refreshAt,
                            const RetraceFrame* frames, size_t count) {
  PresentChoice exact;
  exact.frame = newestAt(frames, count, refreshAt);
  if (exact.frame < 0 || !blendsFrames(mode, refreshNs, retraceNs)) return exact;
  PresentChoice choice;

  // The moment shown lies one retrace back, so that the retrace after it is finished too.
  const int64_t moment = refreshAt - retraceNs;
  const int a = newestAt(frames, count, moment);
  if (a < 0) {
    // the first frame has not stood for a whole retrace yet: it is shown as it is
    choice.frame = 0;
    return choice;
  }
  choice.frame = a;
  // The retrace at or before the moment, counted on from frame a's retrace and time; a frame
  // latched a little late (its program was still drawing) still begins at its own retrace.
  const RetraceFrame& from = frames[a];
  const bool later = static_cast<size_t>(a) + 1 < count;
  if (later && frames[a + 1].retrace <= from.retrace) {
    // frames of a loop paced faster than the retrace: no retrace grid to blend on
    return exact;
  }
  uint64_t retrace = from.retrace + static_cast<uint64_t>((moment - from.ns) / retraceNs);
  if (later && frames[a + 1].retrace <= retrace) retrace = frames[a + 1].retrace - 1;
  // The picture changes at the next retrace only when the next frame begins there and is finished.
  if (!later || frames[a + 1].retrace != retrace + 1 || frames[a + 1].ns > refreshAt) return choice;
  const int64_t since = moment - (from.ns + static_cast<int64_t>(retrace - from.retrace) * retraceNs);
  int64_t weight = (since * 256 + retraceNs / 2) / retraceNs;
  if (weight <= 0) return choice;
  if (weight >= 256) {
    choice.frame = a + 1;
    return choice;
  }
  choice.blendWith = a + 1;
  choice.weight = static_cast<uint16_t>(weight);
  return choice;
}

}  // namespace host
