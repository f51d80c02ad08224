// Output files that appear whole or not at all. The data goes to a temporary file in the same
// folder as the destination; Commit() flushes it and renames it into place. A file that is not
// committed (an error, an exception, an early return) is removed when the object goes away, so
// a failed write never leaves a half-written output or a stray temporary file behind.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace lustrovia::cli {

// A failure to read or write a file; what() is one line naming the file and the problem.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A problem with what the user typed: one line naming it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// From now on SIGINT and SIGTERM remove every temporary file not yet committed and end the
// program with 130 or 143 (128 + the signal), as a shell reports them.
void RemoveTemporariesOnSignals();

class AtomicFile {
 public:
  // Creates the temporary file beside `destination`, making its folder (and the folders above)
  // when missing. Throws FileError when the folder cannot be made or written.
  explicit AtomicFile(std::string destination);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The open temporary file, for writers that take a stdio stream.
  FILE* stream() { return stream_; }
  // The temporary file's name, for writers that open the file themselves. CloseStream() first.
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& destination() const { return destination_; }
  // Closes the stdio stream (throws FileError when buffered data cannot be written).
  void CloseStream();
  // Makes the temporary file the destination. Throws FileError when that fails; the
  // temporary file is then removed and an existing destination stays as it was.
  void Commit();

 private:
  std::string destination_;
  std::string temporary_;
  FILE* stream_ = nullptr;
  bool committed_ = false;
  int slot_ = -1;  // where a stop signal finds the temporary name
};

}  // namespace lustrovia::cli
