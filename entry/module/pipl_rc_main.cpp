// Writes the resource script of the registration resource: lustrovia_pipl_rc <output.rc>.
#include <cstdio>
#include <string>

#include "entry/registration.h"

// Turns BuildPiPL's bytes into script text and saves it, exiting with 2 for wrong usage and 1 when
// the file cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.rc>\n", argv[0]);
    return 2;
  }
  const std::string script =
      lustrovia::PiPLResourceScript(lustrovia::BuildPiPL(lustrovia::SupportUrl()));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
  // Buffered data may fail to reach the disk only at this point, so closing counts as part of
  // writing.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
