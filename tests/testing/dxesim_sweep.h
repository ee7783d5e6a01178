// Runs dxesim on many altered copies of an image, a few at a time, and keeps
// how each run ended: the sweeps over hostile images share it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/tool_run.h"

extern char **environ;

namespace testing_tools {

using SweepBytes = std::vector<uint8_t>;
using SweepClock = std::chrono::steady_clock;

struct SweepOutcome {
  int Exit = -1; // -1: ended by a signal, or killed at the deadline
  int Signal = 0;
  bool Hung = false; // still running at the deadline
  std::string Err;
};

inline SweepBytes BuiltImage() {
  std::ifstream In(BP_IMAGE_PATH, std::ios::binary);
  return SweepBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string &Path) {
  std::ifstream In(Path);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

namespace sweep_detail {

struct Running {
  size_t Index;
  std::string Image, ErrFile;
  SweepClock::time_point Started;
};

// Sanitizer reports of the runs go to the sweep's own folder.
inline pid_t Spawn(const Running &R, unsigned TimeLimitSeconds, char **Environment) {
  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  posix_spawn_file_actions_addopen(&Files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Files, 2, R.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const std::string Dxesim = Tool("dxesim");
  const std::string Limit = std::to_string(TimeLimitSeconds);
  const char *Argv[] = {Dxesim.c_str(), "--time-limit", Limit.c_str(), R.Image.c_str(), nullptr};
  pid_t Pid = -1;
  if (posix_spawn(&Pid, Dxesim.c_str(), &Files, nullptr, const_cast<char **>(Argv), Environment) !=
      0)
    Pid = -1;
  posix_spawn_file_actions_destroy(&Files);
  return Pid;
}

} // namespace sweep_detail

// Runs dxesim with --time-limit TimeLimitSeconds on Count copies, copy I made
// by MakeCopy(I), Parallel at a time; a run still going at Deadline is killed
// and marked hung. Gives each copy's outcome by its index.
inline std::map<size_t, SweepOutcome>
SweepCopies(size_t Count, const std::function<SweepBytes(size_t)> &MakeCopy,
            unsigned TimeLimitSeconds, SweepClock::duration Deadline, size_t Parallel = 8) {
  using sweep_detail::Running;
  const std::string Dir = ::testing::TempDir() + "sweep_" + std::to_string(getpid()) + "/";
  mkdir(Dir.c_str(), 0700);
  std::string TmpDir = "TMPDIR=" + Dir;
  std::vector<char *> Environment = {TmpDir.data()};
  for (char **Variable = environ; *Variable != nullptr; Variable++)
    if (std::string(*Variable).rfind("TMPDIR=", 0) != 0) Environment.push_back(*Variable);
  Environment.push_back(nullptr);
  std::map<size_t, SweepOutcome> Outcomes;
  std::map<pid_t, Running> Live;
  size_t Next = 0;
  while (Next < Count || !Live.empty()) {
    while (Next < Count && Live.size() < Parallel) {
      Running R{Next, Dir + std::to_string(Next) + ".efi", Dir + std::to_string(Next) + ".err",
                SweepClock::now()};
      const SweepBytes Copy = MakeCopy(Next);
      std::ofstream(R.Image, std::ios::binary)
          .write(reinterpret_cast<const char *>(Copy.data()),
                 static_cast<std::streamsize>(Copy.size()));
      R.Started = SweepClock::now();
      const pid_t Pid = sweep_detail::Spawn(R, TimeLimitSeconds, Environment.data());
      if (Pid < 0) {
        ADD_FAILURE() << "cannot start dxesim for copy " << Next;
        return Outcomes;
      }
      Live[Pid] = R;
      ++Next;
    }
    int Status = 0;
    const pid_t Done = waitpid(-1, &Status, WNOHANG);
    if (Done <= 0) {
      for (auto &[Pid, R] : Live)
        if (SweepClock::now() - R.Started > Deadline && !Outcomes[R.Index].Hung) {
          kill(Pid, SIGKILL);
          Outcomes[R.Index].Hung = true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    auto Found = Live.find(Done);
    if (Found == Live.end()) continue;
    SweepOutcome &O = Outcomes[Found->second.Index];
    O.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    O.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
    O.Err = ReadText(Found->second.ErrFile);
    unlink(Found->second.Image.c_str());
    unlink(Found->second.ErrFile.c_str());
    Live.erase(Found);
  }
  if (DIR *Folder = opendir(Dir.c_str())) {
    while (const dirent *Entry = readdir(Folder))
      if (Entry->d_name[0] != '.') unlink((Dir + Entry->d_name).c_str());
    closedir(Folder);
  }
  rmdir(Dir.c_str());
  return Outcomes;
}

struct SweepFigures {
  size_t Refused = 0, Ran = 0, Contained = 0, Broke = 0;
  // Containments that name the simulator's own code: faults to mend.
  std::vector<std::string> InSimulator;
};

// The rule every run of a sweep keeps: exit 0, 1, 2 or 3, no signal, no hang,
// no sanitizer text from our code, and one line for a refusal (2) or a
// containment (3). Label(Index) names the copy in a failure.
inline SweepFigures CheckSweep(const std::map<size_t, SweepOutcome> &Outcomes,
                               const std::function<std::string(size_t)> &Label) {
  SweepFigures F;
  for (const auto &[Index, O] : Outcomes) {
    SCOPED_TRACE(Label(Index) + ": " + O.Err);
    size_t Lines = 0;
    for (char C : O.Err)
      Lines += C == '\n';
    const bool Kept = !O.Hung && O.Signal == 0 && O.Exit >= 0 && O.Exit <= 3 &&
                      O.Err.find("Sanitizer") == std::string::npos &&
                      O.Err.find("runtime error") == std::string::npos &&
                      (O.Exit < 2 || Lines == 1);
    EXPECT_FALSE(O.Hung);
    EXPECT_EQ(O.Signal, 0);
    EXPECT_TRUE(O.Exit >= 0 && O.Exit <= 3) << "exit " << O.Exit;
    EXPECT_EQ(O.Err.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(O.Err.find("runtime error"), std::string::npos);
    if (O.Exit == 2 || O.Exit == 3) {
      EXPECT_EQ(Lines, 1u);
    }
    F.Broke += !Kept;
    F.Refused += Kept && O.Exit == 2;
    F.Ran += Kept && (O.Exit == 0 || O.Exit == 1);
    F.Contained += Kept && O.Exit == 3;
    if (O.Err.find("simulator fault") != std::string::npos ||
        O.Err.find("in the simulator") != std::string::npos)
      F.InSimulator.push_back(Label(Index) + ": " + O.Err);
  }
  return F;
}

} // namespace testing_tools
