// Runs the command-line tool as a user does, for the tests of its commands.
#pragma once

#include <string>

struct CliRun {
  int status;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `args` after the program name, as a shell would split them.
CliRun Cli(const std::string& args);
// A file name in the test's temporary folder, kept apart per process.
std::string Temp(const char* name);
