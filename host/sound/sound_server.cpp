// The sound server's report on this program's output stream (see sound_server.h), asked through
// the server's client library: loaded at run time (as SDL loads it), so that a host without it
// runs as before, with the latency SDL's buffer implies.
#include "host/sound/sound_server.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/board/machine_state.h"

namespace host {

namespace {

// The client library's calls this watch makes.
struct PulseLibrary {
  decltype(&pa_mainloop_new) mainloopNew;
  decltype(&pa_mainloop_free) mainloopFree;
  decltype(&pa_mainloop_get_api) mainloopApi;
  decltype(&pa_mainloop_prepare) prepare;
  decltype(&pa_mainloop_poll) poll;
  decltype(&pa_mainloop_dispatch) dispatch;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_connect) connect;
  decltype(&pa_context_disconnect) disconnect;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_context_get_state) state;
  decltype(&pa_context_get_sink_input_info_list) sinkInputs;
  decltype(&pa_operation_get_state) operationState;
  decltype(&pa_operation_unref) operationUnref;
  decltype(&pa_proplist_gets) propertyOf;

  bool load() {
    void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;
    // the library stays loaded for the program's life
    bool all = true;
    auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      all = all && function != nullptr;
    };
    find(mainloopNew, "pa_mainloop_new");
    find(mainloopFree, "pa_mainloop_free");
    find(mainloopApi, "pa_mainloop_get_api");
    find(prepare, "pa_mainloop_prepare");
    find(poll, "pa_mainloop_poll");
    find(dispatch, "pa_mainloop_dispatch");
    find(contextNew, "pa_context_new");
    find(connect, "pa_context_connect");
    find(disconnect, "pa_context_disconnect");
    find(contextUnref, "pa_context_unref");
    find(state, "pa_context_get_state");
    find(sinkInputs, "pa_context_get_sink_input_info_list");
    find(operationState, "pa_operation_get_state");
    find(operationUnref, "pa_operation_unref");
    find(propertyOf, "pa_proplist_gets");
    return all;
  }
};

const PulseLibrary* pulseLibrary() {
  static PulseLibrary library;
  static const bool loaded = library.load();
  return loaded ? &library : nullptr;
}

class PulseWatch : public SoundServerWatch {
 public:
  explicit PulseWatch(const PulseLibrary& pa) : pa_(pa), pid_(std::to_string(getpid())) {}
  ~PulseWatch() override {
    if (context_ != nullptr) {
      pa_.disconnect(context_);
      pa_.contextUnref(context_);
    }
    if (loop_ != nullptr) pa_.mainloopFree(loop_);
  }

  bool connect(int64_t waitNs) {
    loop_ = pa_.mainloopNew();
    if (loop_ == nullptr) return false;
    context_ = pa_.contextNew(pa_.mainloopApi(loop_), "velmor latency");
    if (context_ == nullptr || pa_.connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return runUntil([&] {
      const pa_context_state_t s = pa_.state(context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }, waitNs) && pa_.state(context_) == PA_CONTEXT_READY;
  }

  bool report(ServerLatencyReport& out, int64_t waitNs) override {
    if (pa_.state(context_) != PA_CONTEXT_READY) return false;
    found_ = false;
    if (!finish(pa_.sinkInputs(context_, onSinkInput, this), waitNs) || !found_) return false;
    out = report_;
    return true;
  }

 private:
  // The stream of this process: SDL's output names no stream of its own, but the library marks
  // each with its process.
  static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto& w = *static_cast<PulseWatch*>(self);
    if (eol != 0 || info == nullptr || w.found_) return;
    const char* pid = w.pa_.propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || w.pid_ != pid || info->corked) return;
    w.found_ = true;
    w.report_.queueNs = static_cast<int64_t>(info->buffer_usec) * 1000;
    w.report_.sinkNs = static_cast<int64_t>(info->sink_usec) * 1000;
  }

  bool finish(pa_operation* op, int64_t waitNs) {
    if (op == nullptr) return false;
    const bool done = runUntil([&] { return pa_.operationState(op) != PA_OPERATION_RUNNING; }, waitNs);
    pa_.operationUnref(op);
    return done;
  }

  // Runs the connection's loop until `done`, for at most `waitNs`: a server that does not answer
  // (stopped) holds the caller no longer than that.
  template <typename Done>
  bool runUntil(Done done, int64_t waitNs) {
    const int64_t end = pc::hostMonotonicNs() + waitNs;
    while (!done()) {
      const int64_t left = end - pc::hostMonotonicNs();
      if (left <= 0) return false;
      if (pa_.prepare(loop_, static_cast<int>(std::min<int64_t>(left / 1000, 50000))) < 0 || pa_.poll(loop_) < 0 ||
          pa_.dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  const PulseLibrary& pa_;
  std::string pid_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool found_ = false;
  ServerLatencyReport report_;
};

}  // namespace

std::unique_ptr<SoundServerWatch> watchSoundServer(int64_t waitNs) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::strcmp(driver, "pulseaudio") != 0) return nullptr;
  const PulseLibrary* pa = pulseLibrary();
  if (pa == nullptr) return nullptr;
  auto watch = std::make_unique<PulseWatch>(*pa);
  if (!watch->connect(waitNs)) return nullptr;
  return watch;
}

}  // namespace host
