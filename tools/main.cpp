/*
 * Installs the removal of temporaries on signals before running the command line, whose result
 * becomes the exit status.
 */
#include <unistd.h>

#include <iostream>

#include "tools/atomic_file.h"
#include "tools/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  lustrovia::cli::RemoveTemporariesOnSignals();
  lustrovia::cli::Io io{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return lustrovia::cli::RunCli(args, io);
}
