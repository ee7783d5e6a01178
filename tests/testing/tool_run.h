// Runs a built tool as a user does, through the shell, and keeps what it
// printed and how it ended.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_tools {

struct ToolRun {
  int Exit = -1;  // -1: ended by a signal
  int Signal = 0; // the signal that ended it
  std::string Out;
  std::string Err;
};

// Command is shell syntax; its standard error is kept apart from its output.
inline ToolRun RunShell(const std::string &Command) {
  static int Serial = 0;
  const std::string ErrFile = ::testing::TempDir() + "tool_stderr_" + std::to_string(getpid()) +
                              "_" + std::to_string(Serial++) + ".txt";
  ToolRun Run;
  FILE *Pipe = popen(("{ " + Command + " ; } 2>" + ErrFile).c_str(), "r");
  if (Pipe == nullptr) return Run;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Run.Out.append(Buffer, Got);
  const int Status = pclose(Pipe);
  if (WIFEXITED(Status)) {
    Run.Exit = WEXITSTATUS(Status);
    // The shell reports a child ended by a signal as 128 + the signal.
    if (Run.Exit > 128) Run.Signal = Run.Exit - 128;
  }
  std::ifstream In(ErrFile);
  Run.Err.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  std::remove(ErrFile.c_str());
  return Run;
}

// A built tool: by default the sanitized build's copy; BP_TOOL_DIR names
// another build's bin/ (./test runs the tool tests again on the optimized one).
inline std::string Tool(const char *Name) {
  const char *Dir = std::getenv("BP_TOOL_DIR");
  return std::string(Dir != nullptr && Dir[0] != 0 ? Dir : BP_BIN_DIR) + "/" + Name;
}

// True when the tool links AddressSanitizer: a sanitizer's report is then
// part of what it does, which the optimized build cannot show.
inline bool ToolHasSanitizer(const char *Name) {
  std::ifstream In(Tool(Name), std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return Bytes.find("__asan_init") != std::string::npos;
}

inline size_t LineCount(const std::string &Text) {
  size_t Lines = 0;
  for (char C : Text)
    Lines += C == '\n';
  return Lines;
}

} // namespace testing_tools
