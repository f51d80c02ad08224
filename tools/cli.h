// The `lustrovia` command: render, sequence, params and about, parsed with CLI11. Every
// failure is one line on the error stream and a non-zero exit: 2 for a mistake on the command
// line (unknown option, unknown control, malformed or out-of-range value), 1 for anything that
// goes wrong while reading, rendering or writing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lustrovia::cli {

struct Io {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // the error stream is a terminal: show a progress bar
};

// Runs the command with the given arguments (without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, Io io);

}  // namespace lustrovia::cli
