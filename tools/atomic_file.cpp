#include "tools/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lustrovia::cli {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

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
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + destination_ + "': folder '" + folder + "' does not exist");
  }
  // A hidden name in the same folder, so that the rename stays on one file system.
  std::string pattern = folder + "/." + BaseOf(destination_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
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
    throw FileError("cannot write '" + destination_ + "': " + std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  if (stream_) fclose(stream_);
  if (!committed_) unlink(temporary_.c_str());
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
}

}  // namespace lustrovia::cli
