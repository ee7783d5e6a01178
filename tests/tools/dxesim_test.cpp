/*
 * Runs the dxesim program as a child process and checks what a user of the command line would see:
 * exit code, standard output and standard error. Arguments pass through one helper that starts the
 * tool and captures both streams; a second helper adds --json and parses the report for tests that
 * look at fields. The tests rely on three exit codes: 0 for a finished run without simulator
 * errors, even when the image's entry fails, 1 when the report holds simulator errors, and 2 for
 * refused input. The runs share no simulator state, since each one is a new process, but runs
 * within one test process reuse the same standard error file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/testing/tool_run.h"

namespace {

// What one run left behind. Exit stays at -1 if the tool could not be started or did not exit
// normally, a value that none of the tests expects, so such a run fails its exit check.
struct ToolRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Passes the command line to the shell through popen, so Arguments is split into words and
// interpreted by the shell. Standard output comes back through the pipe and standard error through
// a file, which keeps the two streams apart.
ToolRun RunDxesim(const std::string &Arguments) {
  // Several test binaries may run at once: one file per process.
  const std::string ErrFile =
      ::testing::TempDir() + "dxesim_stderr_" + std::to_string(getpid()) + ".txt";
  // The redirection truncates the file at each start, so no message of an earlier run in this
  // process is read back as one of this run.
  const std::string Command = testing_tools::Tool("dxesim") + " " + Arguments + " 2>" + ErrFile;
  ToolRun Run;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Run;
  char Buffer[4096];
  size_t Got;
  // Reads to the end of the stream before waiting for the child: a report larger than the pipe's
  // buffer would otherwise leave the child blocked on its write. The byte count Got matters
  // because fread does not terminate the buffer.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Run.Out.append(Buffer, Got);
  const int Status = pclose(Pipe);
  // A child ended by a signal has no exit status to extract, so it is reported as -1.
  Run.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  // Read after pclose, when the child has ended and its messages are complete in the file.
  std::ifstream In(ErrFile);
  Run.Err.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return Run;
}

// For runs expected to exit with 0. The exit check is not fatal, and a parse failure returns a
// discarded value instead of throwing, so callers test is_discarded() before indexing: indexing a
// discarded value throws.
nlohmann::json RunJson(const std::string &Arguments) {
  const ToolRun Run = RunDxesim("--json " + Arguments);
  EXPECT_EQ(Run.Exit, 0) << Run.Err;
  return nlohmann::json::parse(Run.Out, nullptr, /*allow_exceptions=*/false);
}

// Both strings are searched for in the text report and compared whole with the JSON field
// device_path_hex, so the two reports must agree on letter case and spacing as well as on the
// bytes.
const char *const FirstPathHex =
    "02 01 0C 00 D0 41 03 0A 00 00 00 00 01 01 06 00 01 08 01 01 06 00 03 00 7F FF 04 00";
const char *const SecondPathHex =
    "02 01 0C 00 D0 41 03 0A 00 00 00 00 01 01 06 00 01 08 01 01 06 00 04 00 7F FF 04 00";

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1 and "a"
// gives 0.
size_t CountLines(const std::string &Text) {
  size_t Lines = 0;
  for (char C : Text)
    Lines += C == '\n';
  return Lines;
}

// Each piece is searched for on its own, so the order of the sections is not checked. Where a
// piece spans a newline, it ties a heading to the line directly below it, as with "== Simulator
// errors" followed by "none".
TEST(DxesimTool, DefaultRunPrintsEverySectionOfTheReport) {
  const ToolRun Run = RunDxesim("");
  ASSERT_EQ(Run.Exit, 0) << Run.Err;
  for (const char *Piece :
       {"on board \"Kelvra\"",
        "== Entry\n  status EFI_SUCCESS (0x0000000000000000)",
        "== Status codes reported\n  type 0x00000001 value 0x00061008 instance 0",
        "== Events",
        "== Protocol notifications",
        "gEfiPciIoProtocolGuid -> event #1",
        "== Notify functions run",
        "== Pool left allocated",
        "165 bytes EfiBootServicesData",
        ": policy record",
        "controller list, passed to the producer",
        "== USB policy record (bytes the driver writes)",
        "PortEnable[0..7] (bytes 23..30): 0x01 0x01 0x01 0x01 0x01 0x01 0x01 0x01",
        "DefaultPolicy (byte 49): 0x00",
        "== DisablePorts calls\n  none",
        "== GCD map 0xFEDC0000..0xFEDE0000 after the entry",
        "0xFEDC2000  0x0000E000 MemoryMappedIo  0x800000000000100D  0x8000000000000001  "
        "driver image",
        "== Controller list",
        "ControllerCount 2",
        "Kind 0x40, Reserved 0x0000000000000000",
        FirstPathHex,
        SecondPathHex,
        "    text: PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)\n",
        "    text: PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)\n",
        "node type 0x7F subtype 0xFF length 4: 7F FF 04 00",
        "== Simulator errors\n  none"}) {
    EXPECT_NE(Run.Out.find(Piece), std::string::npos) << "missing: " << Piece;
  }
}

TEST(DxesimTool, JsonReportParsesAndHoldsTheSameContent) {
  const nlohmann::json R = RunJson("");
  ASSERT_FALSE(R.is_discarded());
  EXPECT_EQ(R["entry"]["status"], "EFI_SUCCESS");
  EXPECT_EQ(R["entry"]["value"], 0u);
  ASSERT_EQ(R["status_codes"].size(), 1u);
  EXPECT_EQ(R["status_codes"][0]["value"], 0x00061008u);
  EXPECT_EQ(R["policy"]["port_enable"], nlohmann::json({1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(R["disable_ports"].empty());
  ASSERT_EQ(R["controller_list"]["controller_count"], 2u);
  EXPECT_EQ(R["controller_list"]["records"][0]["device_path_hex"], FirstPathHex);
  EXPECT_EQ(R["controller_list"]["records"][1]["device_path_hex"], SecondPathHex);
  EXPECT_EQ(R["controller_list"]["records"][0]["path_text"],
            "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)");
  EXPECT_EQ(R["controller_list"]["records"][1]["path_text"],
            "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)");
  EXPECT_EQ(R["controller_list"]["records"][0]["nodes"].size(), 4u);
  // Adds up booleans, so a block counts when both its role and its size match. The total must be
  // exactly 1: a second policy record fails the test as a missing one does.
  size_t PolicyBlocks = 0;
  for (const auto &Block : R["pool"]["blocks"])
    PolicyBlocks += Block["role"] == "policy record" && Block["size"] == 165u;
  EXPECT_EQ(PolicyBlocks, 1u);
  EXPECT_TRUE(R["errors"].empty());
  ASSERT_EQ(R["gcd_windows"].size(), 12u);
  for (const auto &W : R["gcd_windows"]) {
    SCOPED_TRACE(W.dump());
    EXPECT_EQ(W["type"], "MemoryMappedIo");
    EXPECT_EQ(W["attributes"], 0x8000000000000001u);
    EXPECT_EQ(W["owner"], "driver image");
    EXPECT_TRUE(W["whole"].get<bool>());
  }
  // The rows are not sorted by address: 0xFEDCE000 is at index 7 here, and the preset case further
  // down finds 0xFEDCA000 at 4 and 0xFEDC7000 at 1. Code that indexes gcd_windows depends on that
  // order.
  EXPECT_EQ(R["gcd_windows"][7]["base"], 0xFEDCE000u) << "rows in table order";
}

// The ordered log holds each call with its phase, arguments and outputs, and
// agrees with the per-phase counts and the records built from it.
TEST(DxesimTool, JsonCallLogListsEveryCallInOrder) {
  const nlohmann::json R = RunJson("--late controller-list");
  ASSERT_FALSE(R.is_discarded());
  const nlohmann::json &Log = R["call_log"];
  // Index is where the current phase's slice of the flat log starts. With phase totals of 5 and 3,
  // the slices are entries 0 to 4 and 5 to 7, and Index ends at 8, which must equal the length of
  // the log.
  size_t Index = 0;
  for (const auto &Phase : R["calls"]) {
    SCOPED_TRACE(Phase.dump());
    for (const auto &Service : Phase["services"]) {
      size_t Seen = 0;
      // The second bound keeps the loop inside the log when the totals claim more calls than were
      // logged; the comparison after the loops then reports the difference.
      for (size_t I = Index; I < Index + Phase["total"].get<size_t>() && I < Log.size(); ++I) {
        EXPECT_EQ(Log[I]["phase"], Phase["phase"]);
        Seen += Log[I]["service"] == Service["service"];
      }
      EXPECT_EQ(Seen, Service["count"].get<size_t>());
    }
    Index += Phase["total"].get<size_t>();
  }
  EXPECT_EQ(Index, Log.size());

  size_t Variables = 0;
  bool PolicyFound = false;
  for (const auto &Call : Log) {
    SCOPED_TRACE(Call.dump());
    EXPECT_EQ(Call["depth"], 0u);
    if (Call["service"] == "GetVariable") {
      ++Variables;
      EXPECT_EQ(Call["args"][0]["text"], "Setup");
      EXPECT_TRUE(Call["args"][1].contains("guid"));
      // A braced list of plain numbers builds a JSON array, here [613], while the name and value
      // pair in the AllocatePool check below builds the object {"value":165}. The extra braces
      // there are what makes the two sides comparable.
      EXPECT_EQ(Call["outputs"], nlohmann::json({613}));
      EXPECT_EQ(Call["status"], 0u);
    }
    if (Call["service"] == "AllocatePool" && Call["args"][1] == nlohmann::json({{"value", 165}}))
      PolicyFound = Call["outputs"] == nlohmann::json({R["policy"]["address"]});
  }
  // The policy address logged as the output of the 165-byte allocation must be the one the policy
  // section reports, which ties the log to the record. PolicyFound is assigned, not accumulated,
  // so the last allocation of that size decides.
  EXPECT_EQ(Variables, 1u);
  EXPECT_TRUE(PolicyFound);
  EXPECT_EQ(Log[0]["service"], "LocateProtocol");
  // TPL 4 is TPL_APPLICATION, the level at which the first logged call is made.
  EXPECT_EQ(Log[0]["tpl"], 4u);
  EXPECT_NE(R["image"]["handle"], 0u);
}

// Each option reaches the run: a few checks of the effect it must have.
TEST(DxesimTool, OptionsChangeTheRun) {
  const std::string SetupFile = ::testing::TempDir() + "dxesim_setup.bin";
  {
    std::vector<char> Setup(613, 0); // byte 510 at 0: every Kelvra port off
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before a case starts the tool on it.
    std::ofstream(SetupFile, std::ios::binary).write(Setup.data(), Setup.size());
  }
  // Check takes the parsed report and returns void, as the ASSERT macros require. A failed ASSERT
  // inside it leaves that lambda alone, so the remaining cases still run.
  struct Case {
    std::string Arguments;
    std::function<void(const nlohmann::json &)> Check;
  };
  const std::vector<Case> Cases = {
      {"--setup-byte 510=0",
       [](const nlohmann::json &R) {
         // In the default run all eight entries are 1 and DisablePorts is not called. Patching
         // this one Setup byte clears four entries and produces one call with two masks.
         EXPECT_EQ(R["policy"]["port_enable"], nlohmann::json({0, 0, 1, 1, 1, 1, 0, 0}));
         ASSERT_EQ(R["disable_ports"].size(), 1u);
         EXPECT_EQ(R["disable_ports"][0]["mask_a"], 0x0Fu);
         EXPECT_EQ(R["disable_ports"][0]["mask_b"], 0x33u);
       }},
      {"--setup " + SetupFile,
       [](const nlohmann::json &R) { EXPECT_EQ(R["disable_ports"].size(), 1u); }},
      {"--no-setup",
       [](const nlohmann::json &R) {
         // The default run, which has Setup data, reports 0 here, so the 1 shows that the driver
         // took its path without Setup.
         EXPECT_EQ(R["policy"]["default_policy"], 1u);
         EXPECT_TRUE(R["disable_ports"].empty());
       }},
      {"--board kelvra",
       [](const nlohmann::json &R) {
         // This name differs from the default board "Kelvra" in case alone, and that is enough to
         // close the gate: the entry still succeeds, but makes no event, status code or policy
         // record.
         EXPECT_EQ(R["entry"]["status"], "EFI_SUCCESS");
         EXPECT_TRUE(R["status_codes"].empty());
         EXPECT_TRUE(R["events"].empty());
         EXPECT_FALSE(R["policy"]["allocated"].get<bool>());
       }},
      {"--without status-code",
       [](const nlohmann::json &R) { EXPECT_TRUE(R["status_codes"].empty()); }},
      {"--fail-alloc 1",
       [](const nlohmann::json &R) {
         EXPECT_FALSE(R["policy"]["allocated"].get<bool>());
         EXPECT_EQ(R["pool"]["failed_allocations"], 1u);
       }},
      {"--without controller-list",
       [](const nlohmann::json &R) {
         EXPECT_FALSE(R["controller_list"]["installed"].get<bool>());
         // The registration's place in the list is not assumed, so the flag collects over all of
         // them. The notification must still be registered, since the protocol it waits for never
         // arrives.
         bool Waiting = false;
         for (const auto &N : R["registrations"])
           Waiting |= N["protocol"] == "gControllerListProtocolGuid" && !N["removed"].get<bool>();
         EXPECT_TRUE(Waiting);
       }},
      {"--late controller-list",
       [](const nlohmann::json &R) {
         ASSERT_EQ(R["controller_list"]["controller_count"], 2u);
         for (const auto &Block : R["pool"]["blocks"]) {
           // Blocks of other sizes are skipped; the 24-byte ones must come from the late install,
           // not from the entry.
           if (Block["size"] != 24u) continue;
           EXPECT_EQ(Block["allocated_during"], "late install controller-list");
         }
       }},
      {"--without awaited",
       [](const nlohmann::json &R) {
         // The reverse of the controller-list case: here the registration must have been removed
         // by the end of the run although its protocol is absent.
         bool Closed = false;
         for (const auto &N : R["registrations"])
           Closed |= N["protocol"] == "gAwaitedProtocolGuid" && N["removed"].get<bool>();
         EXPECT_TRUE(Closed);
       }},
      {"--no-dxe-services",
       [](const nlohmann::json &R) {
         // Without the services nothing is added to the map, so the range stays one undivided
         // descriptor.
         ASSERT_EQ(R["gcd"].size(), 1u);
         EXPECT_EQ(R["gcd"][0]["type"], "NonExistent");
       }},
      {"--fail-call CreateEventEx:2:EFI_DEVICE_ERROR",
       [](const nlohmann::json &R) {
         EXPECT_EQ(R["entry"]["status"], "EFI_DEVICE_ERROR");
         // One CreateEventEx call has succeeded by then, so the other of these two events was made
         // through a different service. Both must be closed when the entry returns its error.
         EXPECT_EQ(R["events"].size(), 2u) << "the PCI I/O and first ready-to-boot events";
         for (const auto &E : R["events"])
           EXPECT_TRUE(E["closed"].get<bool>());
         EXPECT_TRUE(R["disable_ports"].empty());
       }},
      {"--fail-call LocateProtocol:1:0x800000000000000E --fail-call GetVariable:1",
       [](const nlohmann::json &R) {
         // The PCD lookup fails: the board gate is closed, nothing else runs.
         EXPECT_EQ(R["entry"]["status"], "EFI_SUCCESS");
         EXPECT_TRUE(R["events"].empty());
         // fail_calls lists the failures asked for and injected_faults those that took place. Two
         // are asked for here and one happens. The numeric status 0x800000000000000E is reported
         // by name, and a missing status means EFI_OUT_OF_RESOURCES.
         ASSERT_EQ(R["fail_calls"].size(), 2u);
         EXPECT_EQ(R["fail_calls"][0]["status"], "EFI_NOT_FOUND");
         EXPECT_EQ(R["fail_calls"][1]["status"], "EFI_OUT_OF_RESOURCES") << "the default";
         ASSERT_EQ(R["injected_faults"].size(), 1u) << "GetVariable is never reached";
       }},
      {"--pci-io-reinstall",
       [](const nlohmann::json &R) {
         ASSERT_EQ(R["dispatches"].size(), 3u);
         // Event 1 is the one registered for the PCI I/O protocol, so the first notify must run
         // inside the reinstall, the phase listed directly after the first one.
         EXPECT_EQ(R["dispatches"][0]["event"], 1u);
         EXPECT_EQ(R["dispatches"][0]["during"], "reinstall PCI I/O");
         EXPECT_EQ(R["calls"][1]["services"][0]["service"], "ReinstallProtocolInterface");
         EXPECT_TRUE(R["errors"].empty());
       }},
      {"--pci-io-multiple 3 --pci-io-tpl notify",
       [](const nlohmann::json &R) {
         // Three installs signal the PCI I/O event three times; its notify
         // runs once, at TPL_CALLBACK, when the TPL drops.
         EXPECT_EQ(R["events"][0]["signals"], 3u);
         EXPECT_EQ(R["events"][0]["notifies"], 1u);
         EXPECT_EQ(R["registrations"][0]["signals"], 3u);
         ASSERT_EQ(R["dispatches"].size(), 3u);
         EXPECT_EQ(R["dispatches"][0]["tpl"], 8u);
         EXPECT_EQ(R["dispatches"][0]["during"], "install 3 PCI I/O at once at TPL 16");
         EXPECT_TRUE(R["errors"].empty());
       }},
      {"--gcd-preset-owned 0xFEDCA000 --gcd-preset-type 0xFEDC7000=reserved",
       [](const nlohmann::json &R) {
         // The map may be split into any number of descriptors, so they are searched by base
         // address. The two presets differ in ownership: the range preset as owned stays with the
         // other image, while the one with a preset type still ends up owned by the driver.
         bool Other = false, Reserved = false;
         for (const auto &D : R["gcd"]) {
           Other |= D["base"] == 0xFEDCA000u && D["owner"] == "other image";
           Reserved |=
               D["base"] == 0xFEDC7000u && D["type"] == "Reserved" && D["owner"] == "driver image";
         }
         EXPECT_TRUE(Other);
         EXPECT_TRUE(Reserved);
         EXPECT_EQ(R["gcd_windows"][4]["owner"], "other image");
         EXPECT_EQ(R["gcd_windows"][1]["type"], "Reserved");
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Arguments);
    const nlohmann::json R = RunJson(C.Arguments);
    ASSERT_FALSE(R.is_discarded());
    C.Check(R);
  }
}

// A failure of the last step's registration: the entry fails, the image is
// unloaded, every event the entry made is closed and no notify runs after.
TEST(DxesimTool, FailCallEndsTheEntryWithEveryEventClosed) {
  // The first registration is for PCI I/O and the second for the controller list, so the failure
  // comes after all four events exist. The same arguments are run twice, once for each report
  // format.
  const std::string Arguments = "--late controller-list --fail-call RegisterProtocolNotify:2";
  const ToolRun Text = RunDxesim(Arguments);
  // A failing entry is a result of the simulated image and not a simulator error, so the tool
  // still exits with 0.
  ASSERT_EQ(Text.Exit, 0) << Text.Err;
  for (const char *Piece :
       {"RegisterProtocolNotify #2 fails with EFI_OUT_OF_RESOURCES",
        "== Entry\n  status EFI_OUT_OF_RESOURCES (0x8000000000000009)\n  the entry failed: the "
        "image is unloaded",
        "removed (event closed)", "== Notify functions run\n  none",
        "== Pool left allocated\n  none",
        "== Calls failed by --fail-call\n  RegisterProtocolNotify #2 -> EFI_OUT_OF_RESOURCES in "
        "[entry]",
        "== Simulator errors\n  none"}) {
    EXPECT_NE(Text.Out.find(Piece), std::string::npos) << "missing: " << Piece;
  }
  EXPECT_EQ(Text.Out.find(", open\n"), std::string::npos) << "an event left open";

  const nlohmann::json R = RunJson(Arguments);
  ASSERT_FALSE(R.is_discarded());
  EXPECT_EQ(R["entry"]["status"], "EFI_OUT_OF_RESOURCES");
  EXPECT_TRUE(R["entry"]["image_unloaded"].get<bool>());
  ASSERT_EQ(R["events"].size(), 4u) << "PCI I/O, two ready-to-boot, controller list";
  for (const auto &E : R["events"]) {
    EXPECT_TRUE(E["closed"].get<bool>()) << E.dump();
    EXPECT_EQ(E["closed_during"], "entry");
    EXPECT_EQ(E["notifies"], 0u);
  }
  EXPECT_TRUE(R["dispatches"].empty());
  EXPECT_TRUE(R["pool"]["blocks"].empty());
  ASSERT_EQ(R["injected_faults"].size(), 1u);
  EXPECT_EQ(R["injected_faults"][0]["service"], "RegisterProtocolNotify");
  EXPECT_EQ(R["injected_faults"][0]["n"], 2u);
  EXPECT_EQ(R["injected_faults"][0]["during"], "entry");
  EXPECT_TRUE(R["errors"].empty());
  EXPECT_FALSE(R["controller_list"]["written"].get<bool>());
}

// The test image that fails its entry and leaves its notifications and a
// protocol behind: each is refused, and the run reports simulator errors.
TEST(DxesimTool, LeftoversOfAnUnloadedImageAreSimulatorErrors) {
  // Does not go through RunJson, which expects exit code 0. The report must still be complete JSON
  // when the tool exits with 1.
  const ToolRun Run =
      RunDxesim("--json " + std::string(BP_TEST_IMAGE_DIR) + "/lingering_driver.efi");
  EXPECT_EQ(Run.Exit, 1) << Run.Err;
  const nlohmann::json R = nlohmann::json::parse(Run.Out, nullptr, false);
  ASSERT_FALSE(R.is_discarded());
  EXPECT_TRUE(R["entry"]["image_unloaded"].get<bool>());
  EXPECT_TRUE(R["dispatches"].empty());
  ASSERT_EQ(R["errors"].size(), 3u);
  EXPECT_NE(R["errors"][0].get<std::string>().find("left installed by the unloaded image"),
            std::string::npos);
  // errors[0] is about the protocol, so the index of the two that follow equals the event number
  // they name. The events array counts from 0, hence Event - 1 below.
  for (size_t Event : {1, 2}) {
    const std::string Error = R["errors"][Event].get<std::string>();
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
    EXPECT_EQ(Error.rfind("event #" + std::to_string(Event), 0), 0u) << Error;
    EXPECT_NE(Error.find("not called"), std::string::npos) << Error;
    char Offset[32];
    // Builds the notify's address as the error text prints it: an offset of 0x1A30 becomes
    // "image+0x1A30". The value is read as unsigned long long to match %llX.
    std::snprintf(Offset, sizeof(Offset), "image+0x%llX",
                  R["events"][Event - 1]["notify"]["image_offset"].get<unsigned long long>());
    EXPECT_NE(Error.find(Offset), std::string::npos) << Error;
  }
}

// Installs above their TPL limit are simulator errors: exit 1.
TEST(DxesimTool, InstallAboveItsTplIsASimulatorError) {
  // high-level is TPL 31, above the limit of 16 that the message names. The option itself is
  // valid, so the run takes place and exits with 1, not 2.
  const ToolRun Run = RunDxesim("--pci-io-multiple 2 --pci-io-tpl high-level");
  EXPECT_EQ(Run.Exit, 1) << Run.Err;
  EXPECT_NE(Run.Out.find("InstallMultipleProtocolInterfaces called at TPL 31, above its limit 16"),
            std::string::npos);
}

TEST(DxesimTool, BadInputExitsTwoWithOneLine) {
  const std::string NotPe = ::testing::TempDir() + "dxesim_not_pe.efi";
  std::ofstream(NotPe) << std::string(200, 'x'); // long enough for a DOS header, no 'MZ'
  // Message is a fragment that must occur in the error line, mostly the offending word or the rule
  // it breaks, so the rest of the wording can change without touching the table.
  struct Case {
    std::string Arguments;
    const char *Message;
  } Cases[] = {
      {"/nonexistent/Driver.efi", "/nonexistent/Driver.efi"},
      {NotPe, "MZ"},
      {"--no-such-option", "no-such-option"},
      {"--without usb", "usb"},
      {"--setup-byte 613=1", "613"},
      {"--gcd-preset-type 0xFEDC7000=purple", "purple"},
      {"--gcd-preset-owned 0x1000", "0x1000"},
      {"--fail-alloc 0", "--fail-alloc"},
      {"--fail-call Bogus:1", "unknown service 'Bogus'"},
      {"--fail-call allocatepool:1", "unknown service 'allocatepool'"},
      {"--fail-call CreateEvent", "SERVICE:N[:STATUS]"},
      {"--fail-call CreateEvent:1:2:3", "SERVICE:N[:STATUS]"},
      {"--fail-call CreateEvent:0", "counts calls from 1"},
      {"--fail-call CreateEvent:x", "call number"},
      {"--fail-call CreateEvent:1:EFI_NOPE", "EFI_NOPE"},
      {"--pci-io-tpl 3", "outside 4..31"},
      {"--pci-io-tpl soon", "soon"},
      {"--pci-io-multiple 0", "1 to 64"},
      {"--pci-io-reinstall --pci-io-multiple 2", "excludes"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Arguments);
    const ToolRun Run = RunDxesim(C.Arguments);
    EXPECT_EQ(Run.Exit, 2);
    // The message must be a single line ended by a newline, and nothing may reach standard output.
    // Offset 613 is refused because the default Setup holds 613 bytes, which makes 612 the last
    // valid offset.
    EXPECT_EQ(CountLines(Run.Err), 1u) << Run.Err;
    EXPECT_NE(Run.Err.find(C.Message), std::string::npos) << Run.Err;
    EXPECT_TRUE(Run.Out.empty()) << Run.Out;
  }
}

TEST(DxesimTool, HelpListsEveryOption) {
  const ToolRun Run = RunDxesim("--help");
  EXPECT_EQ(Run.Exit, 0);
  // The space after "--setup " is needed: without it, the help text for --setup-byte would satisfy
  // the search even if --setup were missing.
  for (const char *Option :
       {"--board", "--without", "--late", "--fail-alloc", "--json", "--setup ", "--setup-byte",
        "--no-setup", "--gcd-preset-type", "--gcd-preset-owned", "--gcd-hole-no-uc",
        "--no-dxe-services", "--fail-call", "--pci-io-reinstall", "--pci-io-multiple",
        "--pci-io-tpl"}) {
    EXPECT_NE(Run.Out.find(Option), std::string::npos) << Option;
  }
}

} // namespace
