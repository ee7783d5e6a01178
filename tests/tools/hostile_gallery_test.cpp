// Hand-made hostile images, each with the outcome it must have: whatever an
// image does, dxesim ends in one of its statuses with one line or a report,
// and nothing the image started outlives the run.
#include <gtest/gtest.h>
#include <regex.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/pe_loader.h"
#include "tests/testing/tool_run.h"

namespace {

using testing_tools::RunShell;
using testing_tools::Tool;

struct GalleryCase {
  const char *Image;   // test image name, no .efi
  const char *Options; // extra dxesim options
  int Exit;
  const char *Line; // regex the stderr line must match, or nullptr
};

// POSIX extended regular expressions, matched against the whole line; the
// first group of a match, when Group is given.
bool Matches(const std::string &Text, const std::string &Pattern, std::string *Group = nullptr) {
  regex_t Compiled;
  if (regcomp(&Compiled, Pattern.c_str(), REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern " << Pattern;
    return false;
  }
  regmatch_t Found[2];
  const bool Matched = regexec(&Compiled, Text.c_str(), 2, Found, 0) == 0;
  regfree(&Compiled);
  if (Matched && Group != nullptr && Found[1].rm_so >= 0)
    *Group = Text.substr(Found[1].rm_so, Found[1].rm_eo - Found[1].rm_so);
  return Matched;
}

#define SYSCALL_AT R"( at image\+0x[0-9A-F]+ in \[entry\])"

const GalleryCase Gallery[] = {
    {"exit_group", "", 3, R"(dxesim: image made a system call: exit_group \(231\))" SYSCALL_AT},
    {"kill_parent", "", 3, R"(dxesim: image made a system call: getppid \(110\))" SYSCALL_AT},
    {"fork", "", 3, R"(dxesim: image made a system call: fork \(57\))" SYSCALL_AT},
    {"execve", "", 3, R"(dxesim: image made a system call: execve \(59\))" SYSCALL_AT},
    {"mmap_exec", "", 3, R"(dxesim: image made a system call: mmap \(9\))" SYSCALL_AT},
    {"raw_write", "", 3, R"(dxesim: image made a system call: write \(1\))" SYSCALL_AT},
    // The simulator's own way out, taken by the image: not the end it expects.
    {"raw_exit", "", 3, R"(dxesim: the run ended unexpectedly with exit status 0 in \[entry\])"},
    {"alarm_blocked", "--time-limit 2", 3,
     R"(dxesim: image made a system call: rt_sigprocmask \(14\))" SYSCALL_AT},
    // The header check is the simulator's: a run with a simulator error.
    {"pool_smash", "", 1, nullptr},
    {"call_loop", "", 3, R"(dxesim: image made more than 1000000 firmware calls in \[entry\])"},
    {"wild_guid", "", 3,
     R"(dxesim: simulator fault: SIGSEGV in LocateProtocol called from image\+0x[0-9A-F]+ in )"
     R"(\[entry\]; address 0x1000)"},
    // The sanitizer sees the allocator's header broken when teardown frees
    // the block; the plain build's allocator sees it earlier and reports it
    // on standard error, a call the filter stops.
    {"teardown_smash", "", 3,
     R"(dxesim: (run stopped by a sanitizer report in \[teardown\]; sanitizer report kept in .*|)"
     R"(image made a system call: writev \(20\) in the simulator in \[.*\]))"},
    // Every out-pointer one byte off: each call refused, the run reported.
    {"misaligned_pointers", "", 1, nullptr},
    // A section named by a terminal escape and a byte that is not UTF-8.
    {"non_utf8_section", "--json", 0, nullptr},
    {"non_utf8_entry_section", "", 2,
     R"(dxesim: .*/non_utf8_entry_section\.efi: entry point 0x[0-9A-F]+ lies in non-executable )"
     R"(section '\\x1B\[2m\\xFE')"},
    {"pool_hog", "--memory-limit 64", 3,
     R"(dxesim: image reached the memory limit of 64 MiB in \[entry\](; sanitizer report kept in .*)?)"},
};

constexpr auto TimeBound = std::chrono::seconds(10 + 5); // the default time limit and its grace

std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)),
                              std::istreambuf_iterator<char>());
}

// A system call line names where the call is: there the image holds a
// syscall instruction (0F 05).
void ExpectSyscallInstructionAt(const std::string &ImagePath, const std::string &Line) {
  std::string RvaText;
  if (!Matches(Line, R"(system call: .* at image\+0x([0-9A-F]+))", &RvaText)) return;
  const uint32_t Rva = static_cast<uint32_t>(std::stoul(RvaText, nullptr, 16));
  const std::vector<uint8_t> File = ReadFile(ImagePath);
  sim::ImageInfo Info;
  std::string Error;
  ASSERT_TRUE(sim::ParseImage(File, &Info, &Error)) << Error;
  for (const sim::ImageSection &S : Info.Sections) {
    if (Rva < S.VirtualAddress || Rva + 2 > S.VirtualAddress + S.RawSize) continue;
    const size_t At = S.RawOffset + (Rva - S.VirtualAddress);
    EXPECT_EQ(File.at(At), 0x0F) << "RVA " << RvaText;
    EXPECT_EQ(File.at(At + 1), 0x05) << "RVA " << RvaText;
    return;
  }
  ADD_FAILURE() << "RVA " << RvaText << " lies in no section's data";
}

TEST(HostileGallery, EachImageEndsAsItMust) {
  for (const GalleryCase &C : Gallery) {
    SCOPED_TRACE(C.Image);
    const std::string Image = std::string(BP_TEST_IMAGE_DIR) + "/" + C.Image + ".efi";
    const auto Started = std::chrono::steady_clock::now();
    // Through a pipe, as a user runs it: a process the image left behind
    // would hold the pipe open and the read would wait for it.
    const std::string StatusFile = ::testing::TempDir() + "gallery_status";
    const testing_tools::ToolRun Run =
        RunShell("{ TMPDIR=" + ::testing::TempDir() + " " + Tool("dxesim") + " " + C.Options + " " +
                 Image + "; echo $? >" + StatusFile + "; } | cat");
    EXPECT_LT(std::chrono::steady_clock::now() - Started, TimeBound);
    std::ifstream Status(StatusFile);
    int Exit = -1;
    Status >> Exit;
    EXPECT_EQ(Exit, C.Exit) << Run.Err;
    EXPECT_EQ(Run.Err.find("Sanitizer"), std::string::npos) << Run.Err;
    if (C.Line == nullptr) {
      EXPECT_EQ(Run.Err, "");
    } else {
      ASSERT_EQ(testing_tools::LineCount(Run.Err), 1u) << Run.Err;
      const std::string Line = Run.Err.substr(0, Run.Err.size() - 1);
      EXPECT_TRUE(Matches(Line, std::string("^") + C.Line + "$")) << Line;
      ExpectSyscallInstructionAt(Image, Line);
      std::string Kept;
      if (Matches(Line, "report kept in (.*)$", &Kept)) std::remove(Kept.c_str());
    }
    EXPECT_EQ(Run.Out.empty(), C.Exit >= 2) << "a report for a run, nothing else";
    if (std::string(C.Options).find("--json") != std::string::npos) {
      EXPECT_TRUE(nlohmann::json::accept(Run.Out)) << Run.Out.substr(0, 400);
    }
  }
}

} // namespace
