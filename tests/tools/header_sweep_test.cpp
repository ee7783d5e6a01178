// Every byte of the image's headers, flipped in turn: each copy is refused
// (2), runs (0 or 1) or ends in a contained crash (3), and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/pe_loader.h"
#include "tests/testing/tool_run.h"

extern char **environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t Parallel = 8;
constexpr auto RunDeadline = std::chrono::seconds(30); // far above the 2 s time limit

struct Outcome {
  int Exit = -1; // -1: ended by a signal, or killed at the deadline
  int Signal = 0;
  bool Hung = false;
  std::string Err;
};

struct Running {
  size_t Offset;
  std::string Image, ErrFile;
  Clock::time_point Started;
};

Bytes BuiltImage() {
  std::ifstream In(BP_IMAGE_PATH, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string &Path) {
  std::ifstream In(Path);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

pid_t Spawn(const Running &R) {
  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  posix_spawn_file_actions_addopen(&Files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Files, 2, R.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const std::string Dxesim = testing_tools::Tool("dxesim");
  const char *Argv[] = {Dxesim.c_str(), "--time-limit", "2", R.Image.c_str(), nullptr};
  pid_t Pid = -1;
  if (posix_spawn(&Pid, Dxesim.c_str(), &Files, nullptr, const_cast<char **>(Argv), environ) != 0)
    Pid = -1;
  posix_spawn_file_actions_destroy(&Files);
  return Pid;
}

// Runs dxesim on each copy of Image with one byte XORed by 0xFF, Parallel at
// a time, and gives each offset's outcome.
std::map<size_t, Outcome> Sweep(const Bytes &Image, size_t From, size_t To) {
  const std::string Dir = ::testing::TempDir() + "header_sweep_" + std::to_string(getpid()) + "/";
  mkdir(Dir.c_str(), 0700);
  std::map<size_t, Outcome> Outcomes;
  std::map<pid_t, Running> Live;
  size_t Next = From;
  while (Next < To || !Live.empty()) {
    while (Next < To && Live.size() < Parallel) {
      Running R{Next, Dir + std::to_string(Next) + ".efi", Dir + std::to_string(Next) + ".err",
                Clock::now()};
      Bytes Copy = Image;
      Copy[Next] ^= 0xFF;
      std::ofstream(R.Image, std::ios::binary)
          .write(reinterpret_cast<const char *>(Copy.data()),
                 static_cast<std::streamsize>(Copy.size()));
      const pid_t Pid = Spawn(R);
      if (Pid < 0) {
        ADD_FAILURE() << "cannot start dxesim for offset " << Next;
        return Outcomes;
      }
      Live[Pid] = R;
      ++Next;
    }
    int Status = 0;
    const pid_t Done = waitpid(-1, &Status, WNOHANG);
    if (Done <= 0) {
      for (auto &[Pid, R] : Live)
        if (Clock::now() - R.Started > RunDeadline) {
          kill(Pid, SIGKILL);
          Outcomes[R.Offset].Hung = true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    auto Found = Live.find(Done);
    if (Found == Live.end()) continue;
    Outcome &O = Outcomes[Found->second.Offset];
    O.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    O.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
    O.Err = ReadText(Found->second.ErrFile);
    unlink(Found->second.Image.c_str());
    unlink(Found->second.ErrFile.c_str());
    Live.erase(Found);
  }
  rmdir(Dir.c_str());
  return Outcomes;
}

size_t LineCount(const std::string &Text) {
  size_t Lines = 0;
  for (char C : Text)
    Lines += C == '\n';
  return Lines;
}

TEST(HeaderSweep, EveryFlippedHeaderByteIsRefusedRunsOrIsContained) {
  const Bytes Image = BuiltImage();
  sim::ImageInfo Info;
  std::string Error;
  ASSERT_TRUE(sim::ParseImage(Image, &Info, &Error)) << Error;
  // The headers proper: DOS header and stub, PE headers, section table.
  const size_t Pe = Image[0x3C] | Image[0x3D] << 8;
  const size_t OptionalSize = Image[Pe + 20] | Image[Pe + 21] << 8;
  const size_t End = Pe + 24 + OptionalSize + Info.Sections.size() * 40;
  ASSERT_LE(End, Info.SizeOfHeaders);

  const std::map<size_t, Outcome> Outcomes = Sweep(Image, 0, End);
  ASSERT_EQ(Outcomes.size(), End);
  size_t Refused = 0, Ran = 0, Contained = 0;
  for (const auto &[Offset, O] : Outcomes) {
    SCOPED_TRACE("byte " + std::to_string(Offset) + ": " + O.Err);
    EXPECT_FALSE(O.Hung);
    EXPECT_EQ(O.Signal, 0);
    EXPECT_TRUE(O.Exit >= 0 && O.Exit <= 3) << "exit " << O.Exit;
    EXPECT_EQ(O.Err.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(O.Err.find("runtime error"), std::string::npos);
    if (O.Exit == 2 || O.Exit == 3) {
      EXPECT_EQ(LineCount(O.Err), 1u);
    }
    Refused += O.Exit == 2;
    Ran += O.Exit == 0 || O.Exit == 1;
    Contained += O.Exit == 3;
  }
  // The untouched image runs, so flips past the checks must too: some of
  // each outcome shows that the sweep reached the run at all.
  EXPECT_GT(Refused, 0u);
  EXPECT_GT(Ran, 0u);
  std::cout << "[ NOTE     ] header sweep: " << End << " runs, " << Refused << " refused, " << Ran
            << " ran, " << Contained << " contained\n";
}

} // namespace
