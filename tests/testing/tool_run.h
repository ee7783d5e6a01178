// Runs a command-line tool as a user would and keeps its exit status, its
// standard output and its standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_env {

struct ToolRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Command goes to the shell as it is; ErrName names the scratch file that
// takes standard error.
inline ToolRun RunTool(const std::string &Command, const std::string &ErrName) {
  const std::string ErrFile = ::testing::TempDir() + ErrName;
  ToolRun Run;
  FILE *Pipe = popen((Command + " 2>" + ErrFile).c_str(), "r");
  if (Pipe == nullptr) return Run;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Run.Out.append(Buffer, Got);
  const int Status = pclose(Pipe);
  Run.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  std::ifstream In(ErrFile);
  Run.Err.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return Run;
}

} // namespace testing_env
