// Faults and hangs inside the image end in one line and exit status 3, never
// in a crash of dxesim or in a sanitizer report.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "sim/pe_loader.h"
#include "tests/testing/tool_run.h"

namespace {

using testing_tools::RunShell;
using testing_tools::Tool;
using Bytes = std::vector<uint8_t>;

Bytes BuiltImage() {
  std::ifstream In(BP_IMAGE_PATH, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// The file offset of the code at Rva, through the image's own section table.
size_t FileOffsetOf(const sim::ImageInfo &Info, uint32_t Rva) {
  for (const sim::ImageSection &S : Info.Sections)
    if (Rva >= S.VirtualAddress && Rva < S.VirtualAddress + S.RawSize)
      return S.RawOffset + (Rva - S.VirtualAddress);
  ADD_FAILURE() << "no file data at RVA " << Rva;
  return 0;
}

// The built image with Code written at Rva, saved under Name.
std::string PatchedImage(const std::string &Name, uint32_t Rva, const Bytes &Code) {
  Bytes File = BuiltImage();
  sim::ImageInfo Info;
  std::string Error;
  EXPECT_TRUE(sim::ParseImage(File, &Info, &Error)) << Error;
  const size_t At = FileOffsetOf(Info, Rva);
  std::memcpy(&File[At], Code.data(), Code.size());
  const std::string Path = ::testing::TempDir() + Name;
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(File.data()),
             static_cast<std::streamsize>(File.size()));
  return Path;
}

uint32_t EntryRva() {
  sim::ImageInfo Info;
  std::string Error;
  EXPECT_TRUE(sim::ParseImage(BuiltImage(), &Info, &Error)) << Error;
  return Info.EntryPoint;
}

std::string HexText(uint64_t Value) {
  char Text[24];
  snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

const Bytes Ud2 = {0x0F, 0x0B};
const Bytes Int3 = {0xCC};
// mov rax, [0x28]: a load from the unmapped first page.
const Bytes WildLoad = {0x48, 0xA1, 0x28, 0, 0, 0, 0, 0, 0, 0};

void ExpectContained(const std::string &Arguments, const std::string &Line) {
  const testing_tools::ToolRun Run = RunShell(Tool("dxesim") + " " + Arguments);
  EXPECT_EQ(Run.Exit, 3) << Run.Err;
  EXPECT_EQ(Run.Err, "dxesim: " + Line + "\n");
  EXPECT_EQ(Run.Err.find("Sanitizer"), std::string::npos);
  EXPECT_TRUE(Run.Out.empty()) << "no report of a run that did not finish";
}

TEST(DxesimContained, FaultAtTheEntryIsReportedWithItsSignalAndOffset) {
  const std::string At = "image+" + HexText(EntryRva());
  struct Case {
    const char *Name;
    Bytes Code;
    std::string Line;
  } Cases[] = {
      {"ud2", Ud2, "image crashed: SIGILL at " + At + " in [entry]"},
      {"int3", Int3, "image crashed: SIGTRAP at " + At + " in [entry]"},
      {"wild load", WildLoad, "image crashed: SIGSEGV at " + At + " in [entry]; address 0x28"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const char *Mode : {"", "--json "}) {
      SCOPED_TRACE(Mode);
      ExpectContained(Mode + PatchedImage("entry_fault.efi", EntryRva(), C.Code), C.Line);
    }
  }
}

// Each notify function the default run calls, patched in turn: the fault is
// placed in the phase of that function's first call.
TEST(DxesimContained, FaultInANotifyFunctionNamesThePhaseItRanIn) {
  const testing_tools::ToolRun Normal = RunShell(Tool("dxesim") + " --json");
  ASSERT_EQ(Normal.Exit, 0) << Normal.Err;
  const nlohmann::json R = nlohmann::json::parse(Normal.Out);
  std::map<uint64_t, std::string> FirstPhase;
  std::vector<uint64_t> Order;
  for (const nlohmann::json &D : R["dispatches"]) {
    const nlohmann::json &Where = D["notify"]["image_offset"];
    ASSERT_FALSE(Where.is_null()) << D.dump();
    if (FirstPhase.emplace(Where.get<uint64_t>(), D["during"].get<std::string>()).second)
      Order.push_back(Where.get<uint64_t>());
  }
  std::vector<std::string> Phases;
  for (uint64_t Offset : Order)
    Phases.push_back(FirstPhase[Offset]);
  ASSERT_NE(std::find(Phases.begin(), Phases.end(), "install PCI I/O"), Phases.end());
  ASSERT_NE(std::find(Phases.begin(), Phases.end(), "signal ready-to-boot"), Phases.end());
  for (uint64_t Offset : Order) {
    SCOPED_TRACE(FirstPhase[Offset]);
    const std::string At = "image+" + HexText(Offset);
    ExpectContained(PatchedImage("notify_fault.efi", static_cast<uint32_t>(Offset), Ud2),
                    "image crashed: SIGILL at " + At + " in [" + FirstPhase[Offset] + "]");
    ExpectContained(PatchedImage("notify_fault.efi", static_cast<uint32_t>(Offset), WildLoad),
                    "image crashed: SIGSEGV at " + At + " in [" + FirstPhase[Offset] +
                        "]; address 0x28");
  }
}

void Put32(Bytes &Code, uint32_t Value) {
  for (int I = 0; I < 4; I++)
    Code.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

// An entry that allocates a 1-byte pool block and gives it to LocateProtocol
// as the protocol GUID: the simulator reads 16 bytes there.
Bytes GuidInAOneByteBlock() {
  Bytes Code = {0x48,
                0x83,
                0xEC,
                0x38, // sub rsp, 0x38
                0x48,
                0x8B,
                0x42, // mov rax, [rdx + BootServices]
                static_cast<uint8_t>(offsetof(EFI_SYSTEM_TABLE, BootServices)),
                0x48,
                0x89,
                0x44,
                0x24,
                0x30, // mov [rsp+0x30], rax
                0xB9,
                0x04,
                0x00,
                0x00,
                0x00, // mov ecx, EfiBootServicesData
                0xBA,
                0x01,
                0x00,
                0x00,
                0x00, // mov edx, 1
                0x4C,
                0x8D,
                0x44,
                0x24,
                0x28, // lea r8, [rsp+0x28]
                0xFF,
                0x90}; // call [rax + AllocatePool]
  Put32(Code, offsetof(EFI_BOOT_SERVICES, AllocatePool));
  const uint8_t Locate[] = {0x48, 0x8B, 0x44, 0x24, 0x30, // mov rax, [rsp+0x30]
                            0x48, 0x8B, 0x4C, 0x24, 0x28, // mov rcx, [rsp+0x28]
                            0x31, 0xD2,                   // xor edx, edx
                            0x4C, 0x8D, 0x44, 0x24, 0x20, // lea r8, [rsp+0x20]
                            0xFF, 0x90};                  // call [rax + LocateProtocol]
  Code.insert(Code.end(), std::begin(Locate), std::end(Locate));
  Put32(Code, offsetof(EFI_BOOT_SERVICES, LocateProtocol));
  const uint8_t Return[] = {0x48, 0x83, 0xC4, 0x38, 0xC3}; // add rsp, 0x38; ret
  Code.insert(Code.end(), std::begin(Return), std::end(Return));
  return Code;
}

// A call of the image that makes the simulator's own code overrun: the
// sanitizer's report is kept to a file that the one line names.
TEST(DxesimContained, ASanitizerReportTheImageProvokesIsKeptInANamedFile) {
  if (!testing_tools::ToolHasSanitizer("dxesim")) GTEST_SKIP() << "needs the sanitized dxesim";
  const testing_tools::ToolRun Run =
      RunShell("TMPDIR=" + ::testing::TempDir() + " " + Tool("dxesim") + " " +
               PatchedImage("guid_overrun.efi", EntryRva(), GuidInAOneByteBlock()));
  EXPECT_EQ(Run.Exit, 3) << Run.Err;
  const std::string Start = "dxesim: run stopped by a sanitizer report in [entry]; "
                            "sanitizer report kept in ";
  ASSERT_EQ(Run.Err.rfind(Start, 0), 0u) << Run.Err;
  ASSERT_EQ(testing_tools::LineCount(Run.Err), 1u) << Run.Err;
  const std::string File = Run.Err.substr(Start.size(), Run.Err.size() - Start.size() - 1);
  EXPECT_EQ(File.rfind(::testing::TempDir() + "dxesim-sanitizer.", 0), 0u) << File;
  std::ifstream In(File);
  const std::string Report((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_NE(Report.find("heap-buffer-overflow"), std::string::npos) << Report.substr(0, 400);
  EXPECT_NE(Report.find("GuidArg"), std::string::npos) << "the simulator's read of the GUID";
  std::remove(File.c_str());
  EXPECT_TRUE(Run.Out.empty());
}

TEST(DxesimContained, AnEntryThatNeverReturnsIsStoppedAtTheTimeLimit) {
  const Bytes Loop = {0xEB, 0xFE}; // jmp to itself
  ExpectContained("--time-limit 1 " + PatchedImage("entry_loop.efi", EntryRva(), Loop),
                  "image hung: still running after 1 s, at image+" + HexText(EntryRva()) +
                      " in [entry]");
}

} // namespace
