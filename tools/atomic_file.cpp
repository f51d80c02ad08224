#include "tools/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace lustrovia::cli {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// The temporary files being written, where a signal handler can reach them: a fixed table of
// names, each slot taken by one file while it is open. The handler only reads names of slots
// marked ready and calls unlink and _exit, which are safe in a handler.
constexpr int kTemporarySlots = 256;
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 ready
  char path[PATH_MAX] = {0};
};
TemporarySlot gTemporaries[kTemporarySlots];

int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = 0;
    if (!gTemporaries[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTemporaries[i].path, path.c_str(), path.size() + 1);
    gTemporaries[i].state.store(2);
    return i;
  }
  return -1;  // more files at once than slots: that one is not removed on a signal
}

void ReleaseTemporary(int slot) {
  if (slot >= 0) gTemporaries[slot].state.store(0);
}

void OnStopSignal(int signal) {
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  _exit(128 + signal);
}

// Signals held back while a temporary file is made and registered, so that a stop between the
// two cannot leave it behind.
class HoldStopSignals {
 public:
  HoldStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~HoldStopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AtomicFile::AtomicFile(std::string destination) : destination_(std::move(destination)) {
  if (destination_.empty() || destination_.back() == '/') {
    throw FileError("cannot write '" + destination_ + "': not a file name");
  }
  const std::string folder = FolderOf(destination_);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      throw FileError("cannot write '" + destination_ + "': cannot make folder '" + folder +
                      "': " + error.message());
    }
  } else if (!S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + destination_ + "': '" + folder + "' is not a folder");
  }
  // A hidden name in the same folder, so that the rename stays on one file system.
  std::string pattern = folder + "/." + BaseOf(destination_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = -1;
  {
    const HoldStopSignals hold;
    fd = mkstemp(name.data());
    if (fd >= 0) slot_ = RegisterTemporary(name.data());
  }
  if (fd < 0) {
    throw FileError("cannot write '" + destination_ + "': " + std::strerror(errno));
  }
  temporary_ = name.data();
  // mkstemp creates the file readable by its owner only; give it the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int error = errno;
    close(fd);
    unlink(temporary_.c_str());
    ReleaseTemporary(slot_);
    throw FileError("cannot write '" + destination_ + "': " + std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  if (stream_) fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
  ReleaseTemporary(slot_);
}

void AtomicFile::CloseStream() {
  if (!stream_) return;
  FILE* stream = stream_;
  stream_ = nullptr;
  const bool flushed = fflush(stream) == 0 && !ferror(stream);
  const int error = errno;
  if (fclose(stream) != 0 || !flushed) {
    throw FileError("cannot write '" + destination_ +
                    "': " + std::strerror(flushed ? errno : error));
  }
}

void AtomicFile::Commit() {
  CloseStream();
  if (rename(temporary_.c_str(), destination_.c_str()) != 0) {
    throw FileError("cannot write '" + destination_ + "': " + std::strerror(errno));
  }
  committed_ = true;
  ReleaseTemporary(slot_);
  slot_ = -1;
}

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace lustrovia::cli
