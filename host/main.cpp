/*
 * Passes the arguments, without the program name, to RunCommandLine and exits with its result.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return ys007::RunCommandLine(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
