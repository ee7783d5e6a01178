// The harness's recording, run on the host over the simulator's tables with
// the very driver image: what it records of a whole boot must be what dxesim
// reports of the same scenario, pointers aside. This holds the wrappers, the
// event and registration bookkeeping, the platform protocols and the DXE
// services to the simulator's own record, without U-Boot.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "qemu/harness/boot_sequence.h"
#include "qemu/harness/report.h"
#include "qemu/harness/service_wrappers.h"
#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "sim/image_unload.h"
#include "sim/pe_loader.h"
#include "sim/pool.h"
#include "tests/testing/tool_run.h"

namespace {

using nlohmann::json;

// The services the harness needs beyond what the simulator serves the driver.
NODISCARD EFI_STATUS EFIAPI TestHandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               VOID **Interface) {
  // A record counts only when both handle and GUID match, and the first match wins. A miss leaves
  // *Interface unwritten, whether the handle is unknown or merely lacks the protocol.
  for (const sim::ProtocolRecord *Record : sim::Firmware::Active()->Protocols().Installed()) {
    if (Record->Handle == Handle && sim::SameGuid(Record->Protocol, *Protocol)) {
      *Interface = Record->Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// The table goes to whichever firmware object is active, and the caller gets success
// unconditionally.
NODISCARD EFI_STATUS EFIAPI TestInstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  sim::Firmware::Active()->AddConfigurationTable(*Guid, Table);
  return EFI_SUCCESS;
}

NODISCARD EFI_STATUS EFIAPI TestCrc32(const VOID *Data, UINTN Size, UINT32 *Crc) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  // Bitwise reflected CRC-32: start from all ones, feed each byte in at the low end, complement at
  // the end. The bytes "123456789" give 0xCBF43926, and Size 0 skips the loop and gives 0.
  UINT32 Value = 0xFFFFFFFFu;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value ^= Bytes[Index];
    // 0u - (Value & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in only for a bit of 1 shifted out.
    for (int Bit = 0; Bit < 8; Bit++)
      Value = (Value >> 1) ^ (0xEDB88320u & (0u - (Value & 1u)));
  }
  *Crc = ~Value;
  return EFI_SUCCESS;
}

// The context that passes through the harness as VOID * to the two callbacks below. It holds
// references only, so the firmware and the image must outlive every phase that is played.
struct SimulatedDriver {
  sim::Firmware &Fw;
  sim::LoadedImage &Image;
};

NODISCARD EFI_STATUS StartInSimulator(VOID *Context) {
  SimulatedDriver &Driver = *static_cast<SimulatedDriver *>(Context);
  return Driver.Image.Entry()(Driver.Fw.Protocols().ImageHandle(), Driver.Fw.SystemTable());
}

// The simulator unloads a driver whose entry failed, as dxesim has it do.
BOOLEAN UnloadedInSimulator(VOID *Context, EFI_STATUS EntryStatus) {
  // A successful entry skips the unload. The answer is then read from the image itself, so it
  // tells what happened and not merely what the status implied.
  SimulatedDriver &Driver = *static_cast<SimulatedDriver *>(Context);
  if (EFI_ERROR(EntryStatus))
    sim::UnloadFailedImage(Driver.Fw, Driver.Image, Driver.Fw.Protocols().ImageHandle(),
                           BP_IMAGE_PATH);
  return Driver.Image.Unloaded();
}

VOID AppendTo(VOID *Context, const char *Text, UINTN Length) {
  // The length is passed on explicitly, so a piece of text needs no terminator and pieces join
  // without gaps.
  static_cast<std::string *>(Context)->append(Text, Length);
}

// The harness's report of one scenario, recorded over the simulator.
json HarnessReport(const std::string &Options) {
  // Order matters from here on: the service table is completed before SaveOriginals sees it, the
  // run is cleared before anything is recorded, and the setup variable is stored before the first
  // phase plays.
  std::string Error;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::LoadFile(BP_IMAGE_PATH, &Error);
  EXPECT_NE(Image, nullptr) << Error;
  // EXPECT_NE does not end the function, so this return keeps a null image from being used. The
  // null json then stops the caller at its is_object assertion.
  if (!Image) return json();
  sim::FirmwareOptions FwOptions;
  FwOptions.DxeServices = sim::DxeServicesEntry::Absent; // the harness brings its own
  sim::Firmware Fw(FwOptions);
  Fw.BootServices()->HandleProtocol = reinterpret_cast<VOID *>(TestHandleProtocol);
  Fw.BootServices()->InstallConfigurationTable =
      reinterpret_cast<VOID *>(TestInstallConfigurationTable);
  Fw.BootServices()->CalculateCrc32 = reinterpret_cast<VOID *>(TestCrc32);

  // gRun is one global shared by all scenarios. Without the clearing, counts and options of the
  // previous scenario would carry over into this one.
  harness::RunLog &Run = harness::gRun;
  harness::ZeroBytes(&Run, sizeof(Run));
  // The harness gets an image handle of its own, apart from the driver's handle that is stored in
  // DriverHandle below.
  harness::SaveOriginals(Fw.Protocols().NewImageHandle("harness"), Fw.SystemTable());
  // Widens the options one char at a time, which is right only for ASCII: '-' (0x2D) becomes
  // 0x002D.
  const std::u16string Text(Options.begin(), Options.end());
  harness::TextBuffer Reason;
  Reason.Clear();
  EXPECT_TRUE(platform::ParseScenarioOptions(Text.data(), Text.size(), &Run.Setup, &Reason))
      << Reason.Text;
  // With NoSetup the variable is never stored and SetupSize stays at the zero left by the
  // clearing.
  if (!Run.Setup.NoSetup) {
    std::vector<UINT8> Setup(platform::DefaultSetupSize);
    // Defaults come first and patches second; the other way round the defaults would overwrite the
    // patched bytes.
    platform::DefaultSetupData(Setup.data());
    EXPECT_TRUE(platform::ApplySetupPatches(Run.Setup, Setup.data(), Setup.size(), &Reason));
    Fw.Variables().Set(platform::SetupVariableName, gSetupVariableGuid, Setup);
    Run.SetupSize = Setup.size();
  }
  // The address range of the driver image, which the report needs to give a notify function as an
  // offset into the image instead of an address.
  Run.ImageBase = Image->Base();
  Run.ImageSize = Image->Size();
  Run.DriverHandle = Fw.Protocols().ImageHandle();
  // A runtime_error thrown while the phases play becomes a test failure here, and the null json
  // makes the caller's assertion end the test.
  try {
    harness::PlayBeforeEntry();
    // Driver lives until the end of the try block, which covers the whole RunDriverPhases call
    // that uses its address.
    SimulatedDriver Driver{Fw, *Image};
    harness::RunDriverPhases(harness::DRIVER_RUN{StartInSimulator, UnloadedInSimulator, &Driver});
  } catch (const std::runtime_error &Failure) {
    ADD_FAILURE() << Failure.what();
    return json();
  }
  EXPECT_FALSE(Run.Overflowed);
  // Injected failures are no excuse: the simulator must have no complaint of its own in any
  // scenario.
  EXPECT_EQ(Fw.Errors(), std::vector<std::string>());
  std::string Out;
  sim::ScopedPoolServices Pool; // the report's device path texts
  EXPECT_TRUE(harness::WriteReport(Run, harness::JsonSink{AppendTo, &Out}));
  return json::parse(Out);
}

json DxesimReport(const std::string &Options) {
  // The options are pasted in unquoted so that the shell splits them into arguments. A scenario
  // must therefore hold no character that the shell treats specially.
  const std::string Command = testing_tools::Tool("dxesim") + " --json " + Options;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return json();
  std::string Out;
  char Buffer[4096];
  size_t Got;
  // Reads to end of file before pclose, so the tool can write all its output however long it is; a
  // last short block is appended by its own length.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Out.append(Buffer, Got);
  // Anything but a normal exit with code 0 fails here, though the output is still parsed; text
  // that is not JSON makes parse throw.
  EXPECT_EQ(pclose(Pipe), 0);
  return json::parse(Out);
}

// Keys whose values are addresses: they differ between any two runs.
const char *const PointerKeys[] = {"address", "list", "device_path", "this", "context"};

// Rebuilds the value recursively: arrays keep their order and length, objects lose their pointer
// keys at any depth, and scalars pass unchanged. {"address":4096,"size":24} becomes {"size":24}.
json WithoutPointers(const json &Value) {
  if (Value.is_array()) {
    json Out = json::array();
    for (const json &Item : Value)
      Out.push_back(WithoutPointers(Item));
    return Out;
  }
  if (!Value.is_object()) return Value;
  json Out = json::object();
  for (auto It = Value.begin(); It != Value.end(); ++It) {
    bool Pointer = false;
    // The whole key must be equal: "device_path" is dropped with everything under it, while
    // "device_path_hex" stays and is compared.
    for (const char *Key : PointerKeys)
      Pointer = Pointer || It.key() == Key;
    if (!Pointer) Out[It.key()] = WithoutPointers(It.value());
  }
  return Out;
}

// A logged call with its pointers left out: service, phase, TPL, depth, the
// GUIDs and texts it was given, its status unless that is a pointer.
json CallShape(const json &Call) {
  // An argument with neither GUID nor text still leaves an empty object, so the number and
  // positions of arguments are compared even where their values are not.
  json Args = json::array();
  for (const json &Arg : Call["args"]) {
    json Shown = json::object();
    if (Arg.contains("guid")) Shown["guid"] = Arg["guid"];
    if (Arg.contains("text")) Shown["text"] = Arg["text"];
    Args.push_back(Shown);
  }
  json Shape = {{"service", Call["service"]},
                {"phase", Call["phase"]},
                {"tpl", Call["tpl"]},
                {"depth", Call["depth"]},
                {"args", Args}};
  if (Call["service"] != "GetPtr") Shape["status"] = Call["status"];
  return Shape;
}

// Each string is read twice, by the harness's option parser and by dxesim's command line, so an
// option belongs here only if both accept it. The status in --fail-call may be a name or a number:
// 0x8000000000000007 is EFI_DEVICE_ERROR on a 64-bit platform.
const char *const Scenarios[] = {
    "",
    "--setup-byte 510=0",
    "--board Pelquin",
    "--no-setup",
    "--late controller-list",
    "--late awaited --without port-disable --setup-byte 510=0",
    "--without awaited",
    "--without controller-list --late status-code",
    "--late pcd",
    "--gcd-preset-owned 0xFEDC7000 --gcd-preset-type 0xFEDD4000=reserved",
    "--gcd-hole-no-uc",
    "--no-dxe-services",
    "--fail-alloc 1",
    "--fail-alloc 14",
    "--without cpu-arch",
    "--late variable-arch --late cpu-arch",
    "--without variable-arch --setup-byte 510=0",
    "--fail-call LocateProtocol:1",
    "--fail-call GetPtr:2",
    "--late controller-list --fail-call RegisterProtocolNotify:2",
    "--fail-call CreateEventEx:2:EFI_DEVICE_ERROR",
    "--fail-call SetMemorySpaceAttributes:1 --fail-call AllocateMemorySpace:4",
    "--fail-call GetVariable:1:0x8000000000000007 --fail-alloc 2",
    "--fail-call CloseEvent:2 --fail-call DisablePorts:1 --setup-byte 510=0",
    "--fail-call AllocatePool:3:EFI_DEVICE_ERROR --fail-call AllocatePool:20",
    "--setup-byte 510=0 --fail-alloc 5 --fail-call AllocatePool:1",
    "--pci-io-reinstall",
    "--pci-io-reinstall --pci-io-tpl notify --fail-call RestoreTPL:1",
    "--pci-io-multiple 3 --pci-io-tpl callback",
    "--pci-io-multiple 2 --fail-call InstallMultipleProtocolInterfaces:1",
    "--pci-io-tpl callback --fail-call RaiseTPL:1",
    "--pci-io-reinstall --fail-call ReinstallProtocolInterface:1:EFI_NOT_FOUND",
};

TEST(HarnessInSimulator, RecordsWhatDxesimReports) {
  // Failed EXPECTs let the remaining sections and scenarios run, but a failed ASSERT ends the
  // whole test, later scenarios included. The trace names the scenario in each message.
  for (const char *Options : Scenarios) {
    SCOPED_TRACE(std::string("options: ") + Options);
    const json Ours = HarnessReport(Options);
    const json Sim = DxesimReport(Options);
    ASSERT_TRUE(Ours.is_object());
    ASSERT_TRUE(Sim.is_object());
    // Both reports are const, so operator[] cannot add a key: each section listed here must be
    // present in both.
    for (const char *Section : {"board",
                                "setup",
                                "dxe_services",
                                "fail_allocation",
                                "fail_calls",
                                "protocols",
                                "phases",
                                "allocations_from_entry",
                                "fail_allocation_reached",
                                "dispatch",
                                "entry",
                                "injected_faults",
                                "status_codes",
                                "events",
                                "registrations",
                                "dispatches",
                                "policy",
                                "disable_ports",
                                "gcd",
                                "gcd_windows",
                                "controller_list",
                                "calls",
                                "errors"}) {
      SCOPED_TRACE(Section);
      EXPECT_EQ(WithoutPointers(Ours[Section]), WithoutPointers(Sim[Section]));
    }
    // The pool as the driver left it: the same blocks by size and role.
    json OurBlocks = WithoutPointers(Ours["pool"]["blocks"]);
    json SimBlocks = WithoutPointers(Sim["pool"]["blocks"]);
    // Sorting by content makes the comparison independent of block order, yet duplicates still
    // count: two equal blocks on one side need two on the other.
    std::sort(OurBlocks.begin(), OurBlocks.end());
    std::sort(SimBlocks.begin(), SimBlocks.end());
    EXPECT_EQ(OurBlocks, SimBlocks);
    EXPECT_EQ(Ours["pool"]["failed_allocations"], Sim["pool"]["failed_allocations"]);
    // dxesim may give its call log too: the same calls, pointers aside.
    if (Sim.contains("call_log")) {
      // Sizes are asserted first because the loop uses one index for both logs.
      ASSERT_EQ(Ours["call_log"].size(), Sim["call_log"].size());
      for (size_t Index = 0; Index < Sim["call_log"].size(); Index++) {
        SCOPED_TRACE("call " + std::to_string(Index));
        EXPECT_EQ(CallShape(Ours["call_log"][Index]), CallShape(Sim["call_log"][Index]));
      }
    }
    // The calls summary is the call log counted per phase.
    size_t Total = 0;
    // Needs only the harness's own report, so it holds even when dxesim gives no call log.
    for (const json &Phase : Ours["calls"])
      Total += Phase["total"].get<size_t>();
    EXPECT_EQ(Total, Ours["call_log"].size());
  }
}

} // namespace
