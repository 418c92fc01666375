// The machine's hooks to its host (pc/hooks.h): empty until the host's start-up fills them.
#include "pc/hooks.h"

#include "pc/machine.h"

namespace pc {

HostHooks& hostHooks() {
  static HostHooks hooks;
  return hooks;
}

bool runUnattended() {
  const HostHooks& hooks = hostHooks();
  return hooks.unattended && hooks.unattended();
}

}  // namespace pc
