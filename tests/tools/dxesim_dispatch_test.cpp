// dxesim given the driver's FFS file or its firmware volume: the DXE
// dispatcher starts the driver when the DEPEX holds, looks again after each
// installation, and reports why it did or never did; and the bare image on a
// firmware without an architectural protocol.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/driver_file.h"
#include "tests/testing/ffs_bytes.h"
#include "tests/testing/tool_run.h"
#include "tools/ffs_writer.h"
#include "uefi/arch_protocols.h"

namespace {

using json = nlohmann::json;
using testing_tools::ToolRun;

// Bit 63 and bit 0, which UEFI memory attributes define as runtime and uncacheable.
constexpr uint64_t RtUc = 0x8000000000000001ULL;
// The DEPEX as the report prints it, in postfix order: each AND takes the two results before it,
// so three pushes need two ANDs and the expression holds when all three protocols are installed.
const char *const DriverDepex = "PUSH gPcdProtocolGuid PUSH gEfiVariableArchProtocolGuid AND "
                                "PUSH gEfiCpuArchProtocolGuid AND END";

// Leaves the exit status unchecked, so tests of the text report and of refusals can judge it
// themselves. The arguments reach the shell unquoted: a path with a space in it would split in
// two.
ToolRun Dxesim(const std::string &Arguments) {
  return testing_tools::RunShell(testing_tools::Tool("dxesim") + " " + Arguments);
}

// A wrong exit status is recorded but does not stop the test. With exceptions off, output that is
// not JSON comes back as a discarded value, which a caller can test with is_discarded() before it
// looks up any key.
json Report(const std::string &Arguments) {
  const ToolRun Run = Dxesim("--json " + Arguments);
  EXPECT_EQ(Run.Exit, 0) << Run.Err;
  return json::parse(Run.Out, nullptr, /*allow_exceptions=*/false);
}

// The stream is a temporary, closed and flushed at the end of its statement, so the bytes are on
// disk before the path goes to a command line. A second call with the same name overwrites the
// first file.
std::string Scratch(const std::string &Name, const testing_env::Bytes &Data) {
  const std::string Path = ::testing::TempDir() + Name;
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(Data.data()), Data.size());
  return Path;
}

// Built through a vector, so that even one name gives an array, such as ["gPcdProtocolGuid"].
// Arrays compare element by element, so the names must stand in the order the report lists them,
// which in these tests is the order of the DEPEX.
json Missing(std::vector<std::string> Names) {
  return json(Names);
}

// The signs that the driver ran with its protocols at hand. The ASSERT guards the [0] below it;
// when it fails it leaves this helper only, and the calling check goes on.
void ExpectBoardGatePassed(const json &R) {
  EXPECT_EQ(R["entry"]["status"], "EFI_SUCCESS");
  ASSERT_EQ(R["status_codes"].size(), 1u);
  EXPECT_EQ(R["status_codes"][0]["value"], 0x00061008u);
  EXPECT_EQ(R["controller_list"]["controller_count"], 2u);
  EXPECT_TRUE(R["errors"].empty());
}

// Runs the tool once for each row and hands the JSON report to the check of that row. To add a
// scenario, add a row: the loop at the end needs no change.
TEST(DxesimDispatch, DriverFileScenarios) {
  const std::string Ffs = BP_FFS_PATH, Fv = BP_FV_PATH;
  struct Case {
    std::string Arguments;
    std::function<void(const json &)> Check;
  };
  const std::vector<Case> Cases = {
      {Ffs,
       [](const json &R) {
         // With nothing withheld the DEPEX holds at the first look, so there is one check and
         // "entry" is the first phase.
         const json &D = R["dispatch"];
         EXPECT_EQ(D["source"], "ffs");
         EXPECT_EQ(D["file"], "4EFA6A49-A24F-42E5-8FDF-321F7EA345A7");
         EXPECT_EQ(D["ui_name"], "BoardPolicyDxe");
         EXPECT_EQ(D["depex"], DriverDepex);
         EXPECT_FALSE(D["depex_implied"].get<bool>());
         EXPECT_TRUE(D["dispatched"].get<bool>());
         EXPECT_EQ(D["dispatched_after"], "boot start");
         EXPECT_EQ(D["checks"].size(), 1u);
         EXPECT_EQ(R["phases"][0], "entry");
         ExpectBoardGatePassed(R);
       }},
      {Fv + " --late pcd",
       [](const json &R) {
         const json &D = R["dispatch"];
         EXPECT_EQ(D["source"], "fv");
         // One look at boot start, which fails, and one after the late installation. The ASSERT
         // guards both indexes below; inside a lambda it ends this check, not the whole test.
         ASSERT_EQ(D["checks"].size(), 2u);
         EXPECT_FALSE(D["checks"][0]["holds"].get<bool>());
         EXPECT_EQ(D["checks"][0]["missing"], Missing({"gPcdProtocolGuid"}));
         EXPECT_TRUE(D["checks"][1]["holds"].get<bool>());
         EXPECT_EQ(D["dispatched_after"], "late install pcd");
         // The late installation comes before "entry" because it is what makes the DEPEX hold. The
         // phases after it follow in their usual order.
         EXPECT_EQ(R["phases"], json({"late install pcd", "entry", "install PCI I/O",
                                      "install AWAITED_PROTOCOL", "signal ready-to-boot"}));
         ExpectBoardGatePassed(R);
         for (const json &Block : R["pool"]["blocks"])
           EXPECT_EQ(Block["allocated_during"], "entry");
       }},
      {Fv + " --without pcd",
       [](const json &R) {
         const json &D = R["dispatch"];
         EXPECT_FALSE(D["dispatched"].get<bool>());
         // Null, not an empty string, marks a driver that was not dispatched; the entry status
         // below follows the same rule.
         EXPECT_TRUE(D["dispatched_after"].is_null());
         EXPECT_EQ(D["missing"], Missing({"gPcdProtocolGuid"}));
         EXPECT_EQ(D["reason"], "the DEPEX is FALSE: missing gPcdProtocolGuid");
         // Looked at the start and after each of the two boot installations.
         EXPECT_EQ(D["checks"].size(), 3u);
         EXPECT_FALSE(R["entry"]["run"].get<bool>());
         EXPECT_TRUE(R["entry"]["status"].is_null());
         // The phases are still listed for a driver that did not run, but with no service calls
         // counted in them.
         for (const json &Phase : R["calls"])
           EXPECT_EQ(Phase["total"], 0u) << Phase["phase"];
         EXPECT_TRUE(R["status_codes"].empty());
         EXPECT_FALSE(R["policy"]["allocated"].get<bool>());
       }},
      {Fv + " --without variable-arch --without cpu-arch",
       [](const json &R) {
         EXPECT_FALSE(R["dispatch"]["dispatched"].get<bool>());
         EXPECT_EQ(R["dispatch"]["missing"],
                   Missing({"gEfiVariableArchProtocolGuid", "gEfiCpuArchProtocolGuid"}));
       }},
      {Fv + " --late cpu-arch",
       [](const json &R) {
         EXPECT_EQ(R["dispatch"]["checks"][0]["missing"], Missing({"gEfiCpuArchProtocolGuid"}));
         EXPECT_EQ(R["dispatch"]["dispatched_after"], "late install cpu-arch");
         ExpectBoardGatePassed(R);
         // Started only once the CPU protocol was there, so every window took.
         for (const json &W : R["gcd_windows"])
           EXPECT_EQ(W["attributes"], RtUc);
       }},
      {Fv + " --late cpu-arch --late pcd --late variable-arch",
       [](const json &R) {
         // The options name cpu-arch, pcd, variable-arch, but the checks show another order of
         // installation: three protocols missing at the start, two once pcd is in, one after
         // variable-arch and none at the fourth look, after cpu-arch. The order on the command
         // line does not decide it.
         const json &Checks = R["dispatch"]["checks"];
         ASSERT_EQ(Checks.size(), 4u);
         EXPECT_EQ(Checks[0]["missing"],
                   Missing({"gPcdProtocolGuid", "gEfiVariableArchProtocolGuid",
                            "gEfiCpuArchProtocolGuid"}));
         EXPECT_EQ(Checks[1]["missing"],
                   Missing({"gEfiVariableArchProtocolGuid", "gEfiCpuArchProtocolGuid"}));
         EXPECT_EQ(Checks[2]["missing"], Missing({"gEfiCpuArchProtocolGuid"}));
         EXPECT_EQ(R["dispatch"]["dispatched_after"], "late install cpu-arch");
         ExpectBoardGatePassed(R);
       }},
      {Fv + " --without status-code --late controller-list",
       [](const json &R) {
         // Not in the DEPEX: dispatched at once, and the driver copes as before.
         EXPECT_EQ(R["dispatch"]["dispatched_after"], "boot start");
         // Without the status code protocol the report holds no codes, so ExpectBoardGatePassed,
         // which wants exactly one, cannot be used for this row.
         EXPECT_TRUE(R["status_codes"].empty());
         EXPECT_EQ(R["controller_list"]["controller_count"], 2u);
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Arguments);
    const json R = Report(C.Arguments);
    // Stops the test before a check indexes into output that did not parse.
    ASSERT_FALSE(R.is_discarded());
    C.Check(R);
  }
}

TEST(DxesimDispatch, FileWithoutDepexWaitsForTheArchitecturalProtocols) {
  const testing_env::Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  // The file holds a PE32 section and nothing else, so the dispatcher finds no DEPEX in it and has
  // to fall back on the implied one.
  const std::string Path = Scratch(
      "no_depex.ffs", fvtools::BuildFfsFile(gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
                                            {fvtools::BuildSection(EFI_SECTION_PE32, Image)}));
  // Taking pcd away tells the implied DEPEX from the driver's own: with the driver's own, the same
  // option keeps the driver from starting.
  const json Normal = Report(Path + " --without pcd");
  EXPECT_TRUE(Normal["dispatch"]["depex_implied"].get<bool>());
  EXPECT_EQ(Normal["dispatch"]["depex"],
            "PUSH gEfiVariableArchProtocolGuid PUSH gEfiCpuArchProtocolGuid AND END");
  EXPECT_TRUE(Normal["dispatch"]["dispatched"].get<bool>()) << "PCD is not implied";
  EXPECT_TRUE(Normal["status_codes"].empty()) << "no PCD: the board gate stays shut";
  // The implied DEPEX is looked at again after an installation, just as a written one is.
  const json Late = Report(Path + " --late variable-arch");
  EXPECT_EQ(Late["dispatch"]["dispatched_after"], "late install variable-arch");
}

TEST(DxesimDispatch, ScheduleOnRequestIsNeverDispatchedHere) {
  const testing_env::Bytes Image = testing_env::ReadBytes(BP_IMAGE_PATH);
  // The expression after SOR is a plain TRUE, so SOR itself is the one thing that can hold the
  // driver back.
  const std::string Path = Scratch(
      "sor.ffs",
      fvtools::BuildFfsFile(
          gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
          {fvtools::BuildSection(EFI_SECTION_DXE_DEPEX, {EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END}),
           fvtools::BuildSection(EFI_SECTION_PE32, Image)}));
  const json R = Report(Path);
  EXPECT_EQ(R["dispatch"]["depex"], "SOR TRUE END");
  EXPECT_FALSE(R["dispatch"]["dispatched"].get<bool>());
  EXPECT_EQ(R["dispatch"]["reason"],
            "SOR: held until Schedule() is called for the file, and nothing calls it");
  // An empty list sets this case apart from a FALSE DEPEX, whose reason names the protocols that
  // are missing.
  EXPECT_TRUE(R["dispatch"]["missing"].empty());
  EXPECT_FALSE(R["entry"]["run"].get<bool>());
}

TEST(DxesimDispatch, BareImageRunsAtOnceOnAFirmwareWithoutThem) {
  // A bare image carries no DEPEX, so its entry runs even though the CPU protocol that the driver
  // file would wait for is absent.
  const json NoCpu = Report("--without cpu-arch");
  EXPECT_EQ(NoCpu["dispatch"]["source"], "image");
  EXPECT_EQ(NoCpu["entry"]["status"], "EFI_SUCCESS");
  size_t Refused = 0;
  // Adds up the SetMemorySpaceAttributes calls over all phases, as the report counts services
  // phase by phase.
  for (const json &Phase : NoCpu["calls"]) {
    for (const json &S : Phase["services"])
      Refused += S["service"] == "SetMemorySpaceAttributes" ? S["count"].get<size_t>() : 0;
  }
  // 3 calls from the walk and two for each of 12 windows: 3 + 24 = 27. A change in the number of
  // windows or in the retry changes this sum.
  EXPECT_EQ(Refused, 3u + 2u * 12u) << "the walk, then each window and its retry";
  // The windows still belong to the driver; it is their attributes that were not set. Compare the
  // RtUc expected above when the CPU protocol arrives before the entry.
  for (const json &W : NoCpu["gcd_windows"]) {
    EXPECT_EQ(W["owner"], "driver image");
    EXPECT_EQ(W["attributes"], 0u);
  }
  // Setup byte 510 is set to 0, yet without the variable protocol the setting does not reach the
  // policy: all eight port_enable entries stay 1 and no port is listed as disabled.
  const json NoVariables = Report("--without variable-arch --setup-byte 510=0");
  EXPECT_EQ(NoVariables["policy"]["port_enable"], json({1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(NoVariables["disable_ports"].empty()) << "ports silently stay on";
}

TEST(DxesimDispatch, TextReportSaysWhyAndWhen) {
  const ToolRun Never = Dxesim(std::string(BP_FV_PATH) + " --without pcd");
  EXPECT_EQ(Never.Exit, 0) << "never dispatched is not an error";
  // Each piece is searched for on its own, so their order in the report is not tested. The first
  // one spans a line break, which ties the file line to its heading.
  for (const char *Piece :
       {"== Dispatch\n  file 4EFA6A49-A24F-42E5-8FDF-321F7EA345A7 \"BoardPolicyDxe\" version 1.0 "
        "build 1 (from the volume)",
        "after [boot start]: does not hold, missing gPcdProtocolGuid",
        "never dispatched: the DEPEX is FALSE: missing gPcdProtocolGuid",
        "== Entry\n  not run: the driver was never dispatched", "at the end of the run"})
    EXPECT_NE(Never.Out.find(Piece), std::string::npos) << Piece << "\n" << Never.Out;
  const ToolRun Late = Dxesim(std::string(BP_FFS_PATH) + " --late pcd");
  EXPECT_NE(Late.Out.find("dispatched after [late install pcd]: the DEPEX holds: gPcdProtocolGuid, "
                          "gEfiVariableArchProtocolGuid, gEfiCpuArchProtocolGuid installed"),
            std::string::npos)
      << Late.Out;
  EXPECT_EQ(Dxesim("").Out.find("== Dispatch"), std::string::npos) << "not for a bare image";
}

TEST(DxesimDispatch, MalformedFirmwareFilesExitTwoWithOneLine) {
  testing_env::Bytes Ffs = testing_env::ReadBytes(BP_FFS_PATH);
  testing_env::Bytes Fv = testing_env::ReadBytes(BP_FV_PATH);
  testing_env::Bytes BadSum = Ffs;
  // Byte 16 follows the 16-byte GUID that opens an FFS file header and is the header checksum
  // itself. Flipping one bit spoils the sum and leaves the other fields intact.
  BadSum[16] ^= 1;
  testing_env::Bytes BadVolume = Fv;
  // Bytes 50 and 51 of a firmware volume header are its 16-bit checksum, so here too the sum is
  // wrong while the signature and lengths still read well.
  BadVolume[50] ^= 1;
  // A well-formed FFS file around 300 bytes that are no PE image: the file layer accepts it, and
  // the error has to come from the image parser, with the section named in front.
  const testing_env::Bytes NotPe = fvtools::BuildFfsFile(
      gBoardPolicyDxeFileGuid, EFI_FV_FILETYPE_DRIVER,
      {fvtools::BuildSection(EFI_SECTION_PE32, testing_env::Bytes(300, 'x'))});
  // The first row drops the last byte, so the size in the file header reaches one byte beyond the
  // data. The two checksum rows work on copies, which leaves Ffs whole for this cut.
  const struct {
    std::string Path;
    const char *Message;
  } Cases[] = {
      {Scratch("cut.ffs", testing_env::Bytes(Ffs.begin(), Ffs.end() - 1)), "past its container"},
      {Scratch("sum.ffs", BadSum), "header checksum wrong"},
      {Scratch("sum.fv", BadVolume), "volume header checksum wrong"},
      {Scratch("notpe.ffs", NotPe), "PE32 section: "},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    const ToolRun Run = Dxesim(C.Path);
    EXPECT_EQ(Run.Exit, 2);
    // The newline count proves the one line; the message and the path are then looked for in that
    // line.
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
    EXPECT_NE(Run.Err.find(C.Message), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find(C.Path), std::string::npos) << Run.Err;
    EXPECT_TRUE(Run.Out.empty());
  }
}

} // namespace
