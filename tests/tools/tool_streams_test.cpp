// Both tools as their output's consumer sees them: a lost write or a failed
// read is an error with a message, never a success; and --version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/testing/tool_run.h"
#include "tools/version.h"

// POSIX leaves this declaration to the program; posix_spawn below takes it to hand on the
// environment.
extern char **environ;

namespace {

using testing_tools::LineCount;
using testing_tools::RunShell;
using testing_tools::Tool;

// Writes to /dev/full fail with ENOSPC, and >&- starts the tool with descriptor 1 closed. Short
// output can sit in a buffer until the final flush, so an error that shows up only there must also
// reach the exit status.
TEST(ToolStreams, AWriteErrorOnStandardOutputFailsWithAMessage) {
  const std::string Dxesim = Tool("dxesim"), Devpath = Tool("devpath");
  struct Case {
    std::string Command;
    const char *Message;
  } Cases[] = {
      {Dxesim + " >/dev/full", "dxesim: cannot write the report to standard output"},
      {Dxesim + " --json >/dev/full", "dxesim: cannot write the report to standard output"},
      {Dxesim + " >&-", "dxesim: standard output is closed"},
      {Dxesim + " --help >/dev/full", "dxesim: cannot write to standard output"},
      {Dxesim + " --version >&-", "dxesim: cannot write to standard output"},
      {Devpath + " 'Pci(0x1,0x0)' >/dev/full", "devpath: cannot write to standard output"},
      {Devpath + " --nodes 'Pci(0x1,0x0)' 'Pci(0x2,0x0)' >&-",
       "devpath: cannot write to standard output"},
      {Devpath + " --raw 'Pci(0x1,0x0)' >/dev/full", "devpath: cannot write to standard output"},
      {"printf 'Pci(0x1,0x0)\\nPci(0x2,0x0)\\n' | " + Devpath + " >/dev/full",
       "devpath: cannot write to standard output"},
      {Devpath + " --help >/dev/full", "devpath: cannot write to standard output"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Command);
    const testing_tools::ToolRun Run = RunShell(C.Command);
    EXPECT_EQ(Run.Exit, 2) << Run.Err;
    // The whole of standard error is compared, so a second message or a repeated one fails the
    // case.
    EXPECT_EQ(Run.Err, std::string(C.Message) + "\n");
  }
}

// A pipe whose reader is gone is a write error too, not a death by SIGPIPE.
TEST(ToolStreams, APipeWithoutAReaderIsAWriteError) {
  struct Case {
    const char *Name;
    std::vector<const char *> Args;
    const char *Message;
  } Cases[] = {
      {"dxesim", {}, "dxesim: cannot write the report to standard output"},
      {"devpath", {"Pci(0x1,0x0)"}, "devpath: cannot write to standard output"},
      {"devpath", {"--nodes", "Pci(0x1,0x0)"}, "devpath: cannot write to standard output"},
      {"devpath", {"--to-text", "7FFF0400"}, "devpath: cannot write to standard output"},
      {"devpath", {"--version"}, "devpath: cannot write to standard output"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + (C.Args.empty() ? "" : std::string(" ") + C.Args[0]));
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    // The read end is closed before the tool starts, so its first write already meets a pipe
    // without a reader and the result does not depend on timing.
    close(Pipe[0]);
    const std::string ErrFile = ::testing::TempDir() + "tool_pipe_stderr.txt";
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_adddup2(&Files, Pipe[1], 1);
    // The cases share one file name, so O_TRUNC is needed to drop the message of the case before.
    posix_spawn_file_actions_addopen(&Files, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string Path = Tool(C.Name);
    // Argv holds borrowed pointers: Path must stay alive until the spawn, and the list must end in
    // a null pointer.
    std::vector<const char *> Argv = {Path.c_str()};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    Argv.push_back(nullptr);
    pid_t Pid;
    // posix_spawn returns the error number itself, not -1 with errno, hence the comparison with 0.
    ASSERT_EQ(
        posix_spawn(&Pid, Path.c_str(), &Files, nullptr, const_cast<char **>(Argv.data()), environ),
        0);
    posix_spawn_file_actions_destroy(&Files);
    // The child has its own copy by now; keeping this one would leak a descriptor per case.
    close(Pipe[1]);
    int Status = 0;
    ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
    // Death by a signal, SIGPIPE included, makes WIFEXITED false, and the message then gives the
    // signal number. The exit status is meaningful only after this check.
    ASSERT_TRUE(WIFEXITED(Status)) << "signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 2);
    std::ifstream In(ErrFile);
    const std::string Err((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Err, std::string(C.Message) + "\n");
  }
}

// What a user meets: a batch piped into a reader that stops after one byte.
TEST(ToolStreams, DevpathIntoAReaderThatStopsEarly) {
  // PIPESTATUS[2] is devpath's status, counting from 0 for yes; the pipeline's own status would be
  // that of the last head. It is a bash array, hence the explicit bash, and the backslash keeps
  // the outer shell from expanding it first. The 100000 lines are there to keep devpath writing
  // after its reader has left.
  const testing_tools::ToolRun Run =
      RunShell("bash -c \"yes 'Pci(0x1,0x0)' | head -n 100000 | " + Tool("devpath") +
               " | head -c1 >/dev/null; exit \\${PIPESTATUS[2]}\"");
  EXPECT_EQ(Run.Exit, 2) << Run.Err;
  EXPECT_EQ(Run.Err, "devpath: cannot write to standard output\n");
}

// A directory can be opened for reading, so the shell's redirection succeeds and the failure comes
// from the tool's own read. The /dev/null run is the counterpart: an immediate end of file must
// not be mistaken for an error.
TEST(ToolStreams, AReadErrorOnStandardInputFailsWithAMessage) {
  // Reading a directory fails (EISDIR) where a file would end.
  const testing_tools::ToolRun Failed = RunShell(Tool("devpath") + " </");
  EXPECT_EQ(Failed.Exit, 2);
  EXPECT_EQ(Failed.Err, "devpath: cannot read standard input\n");
  const testing_tools::ToolRun Empty = RunShell(Tool("devpath") + " </dev/null");
  EXPECT_EQ(Empty.Exit, 0) << "an empty input is no error: " << Empty.Err;
  EXPECT_TRUE(Empty.Err.empty());
}

TEST(ToolStreams, BothToolsPrintTheirVersion) {
  for (const char *Name : {"dxesim", "devpath"}) {
    SCOPED_TRACE(Name);
    const testing_tools::ToolRun Run = RunShell(Tool(Name) + " --version");
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    // The version is joined by literal concatenation, so BP_TOOLS_VERSION has to be a string
    // literal.
    EXPECT_EQ(Run.Out, std::string(Name) + " " BP_TOOLS_VERSION "\n");
    EXPECT_EQ(LineCount(Run.Err), 0u);
  }
}

} // namespace
