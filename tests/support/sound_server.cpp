// A private pulseaudio with a null sink, and a recorder of its sink (see the header).
#include "tests/support/sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport {
namespace {

// The one place that names the server's socket. The server listens on it, clients and the recorder
// connect to it, and start() takes its appearance as the sign that the server is up.
std::string socketOf(const TempDir& dir) { return dir.file("native"); }

}  // namespace

bool SoundServer::start() {
  if (std::system("command -v pulseaudio > /dev/null 2>&1 && command -v parec > /dev/null 2>&1") != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // In a process group of its own, the server does not get the Ctrl-C typed at the test's
    // terminal.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server goes with the test, however that ends
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir_.path().c_str(), 1);
    setenv("PULSE_STATE_PATH", dir_.path().c_str(), 1);
    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socketOf(dir_);
    // With -n the default script is not read, so the null sink and the socket module are what gets
    // loaded. The idle time of -1 keeps the server up while no client is connected.
    execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
           "--load=module-null-sink sink_name=silent", ("--load=" + protocol).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) return false;
  struct stat info {};
  // on a loaded machine the server can take many seconds to come up: wait up to a minute
  for (int waited = 0; waited < 6000; ++waited) {
    if (stat(socketOf(dir_).c_str(), &info) == 0) return true;
    // A server that has already ended is noticed here, so a failed start does not use up the whole
    // minute.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void SoundServer::stop() {
  // A process stopped by SIGSTOP acts on no signal but SIGKILL until it is continued, so a frozen
  // server is thawed before it is ended.
  freeze(false);
  if (pid_ > 0) endServer(pid_);
  pid_ = -1;
  // A socket file left behind would make the next start() report success before the new server
  // listens.
  unlink(socketOf(dir_).c_str());
}

void SoundServer::freeze(bool frozen) {
  if (pid_ > 0) kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

SoundServer::~SoundServer() {
  if (pid_ > 0) endServer(pid_);
}

Environment SoundServer::clientSettings() const {
  return {{"PULSE_SERVER", "unix:" + socketOf(dir_)}, {"SDL_AUDIODRIVER", "pulseaudio"}};
}

std::vector<int16_t> SoundServer::record(double seconds) const {
  std::vector<int16_t> samples;
  int fds[2];
  if (pipe(fds) != 0) return samples;
  const pid_t recorder = fork();
  if (recorder == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 2);
    setenv("PULSE_SERVER", ("unix:" + socketOf(dir_)).c_str(), 1);
    execlp("parec", "parec", "--device=silent.monitor", "--raw", "--format=s16le", "--channels=2", "--rate=44100",
           "--latency-msec=20", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's copy of the write end has to go, or read() would never see the end of the data
  // when parec exits.
  close(fds[1]);
  // Counted in samples, not stereo frames: 0.5 s is 22050 frames, 44100 samples and 88200 bytes.
  const size_t wanted = static_cast<size_t>(seconds * 44100) * 2;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 3000);
  std::string bytes;
  while (bytes.size() < wanted * 2 && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms limit brings the loop back to its deadline even when the recorder sends nothing.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (recorder > 0) {
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
  }
  // Bytes beyond the wanted length and an odd last byte are dropped: 7 bytes give 3 samples.
  samples.resize(std::min(bytes.size() / 2, wanted));
  // The low byte comes first. Going through uint8_t keeps a low byte of 0x80 or more from
  // spreading its sign over the high one; the bytes 00 80 become 0x8000, which is -32768.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i])) |
                                      static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

double rootMeanSquare(const std::vector<int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  // Summed as double because two squares of -32768 would already overflow a 32-bit int. The
  // samples 3 and -3 give sqrt(18 / 2) = 3.
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace testsupport
