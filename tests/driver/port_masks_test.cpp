// The port-disable masks: end to end through Setup byte 510 on the loaded
// image, and port by port through the host library with a test record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "sim/firmware.h"
#include "tests/testing/driver_harness.h"

namespace {

using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

class PortMasksScenario : public DriverScenarioTest {};

// Prints each simulator error by itself, so a failure shows what went wrong and not just that
// something did.
void ExpectNoSimulatorErrors(const DriverRun &Run) {
  for (const std::string &Error : Run.Fw().Errors())
    ADD_FAILURE() << "simulator: " << Error;
}

// Counts the lookups of this one protocol, since LocateProtocol also serves the driver's other
// protocols.
size_t PortDisableLookups(const std::vector<sim::LoggedCall> &Calls) {
  size_t Count = 0;
  for (const sim::LoggedCall &Call : Calls) {
    // The GUID pointer is tested before the next line reads through it.
    if (Call.Service != "LocateProtocol" || Call.Guid(0) == nullptr) continue;
    if (sim::SameGuid(*Call.Guid(0), gPortDisableProtocolGuid)) Count++;
  }
  return Count;
}

TEST_F(PortMasksScenario, SetupByte510DrivesAllFourPorts) {
  // Only 0 switches the ports off. The values 2 and 0x80 have bit 0 clear, so they would fail a
  // driver that tested that bit instead of comparing the byte with zero.
  struct {
    uint8_t Byte510;
    bool Disables;
  } Cases[] = {{0, true}, {1, false}, {2, false}, {0x80, false}, {0xFF, false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "byte 510 = " << int(Case.Byte510));
    DriverRun Run;
    Run.SetSetupByte(510, Case.Byte510);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    const std::vector<sim::DisablePortsCall> &Calls = Run.Fw().Board().DisablePortsCalls();
    if (!Case.Disables) {
      EXPECT_TRUE(Calls.empty());
      // Nothing to disable: the protocol is not even looked up.
      EXPECT_EQ(PortDisableLookups(Run.EntryCalls()), 0u);
      continue;
    }
    ASSERT_EQ(Calls.size(), 1u);
    // The driver must pass the interface it located as the first argument.
    EXPECT_EQ(Calls[0].This, reinterpret_cast<uint64_t>(Run.Fw().Board().PortDisableInterface(0)));
    EXPECT_EQ(Calls[0].Reserved, 0u);
    // Ports 0, 1, 6 and 7 are off together, so the masks are the union of their bits: 0x0F and
    // 0x33. The table in MasksFollowTheBoardPortLayout gives the bits port by port.
    EXPECT_EQ(Calls[0].MaskA, 0x0Fu);
    EXPECT_EQ(Calls[0].MaskB, 0x33u);
    EXPECT_EQ(PortDisableLookups(Run.EntryCalls()), 1u);
    ExpectNoSimulatorErrors(Run);
  }
}

// Without the Setup variable the record keeps its defaults, which leave the ports on, so the
// protocol is not looked up either.
TEST_F(PortMasksScenario, DefaultsWithoutSetupDisableNothing) {
  Driver.RemoveSetup();
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  EXPECT_TRUE(Driver.Fw().Board().DisablePortsCalls().empty());
  EXPECT_EQ(PortDisableLookups(Driver.EntryCalls()), 0u);
}

// The masks come after the MMIO windows and before the controller paths.
TEST_F(PortMasksScenario, DisablePortsRunsBetweenMmioAndControllerPaths) {
  Driver.SetSetupByte(510, 0);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Calls = Driver.EntryCalls();
  // LastMmio and Disable end at the last matching call, while ControllerLookup keeps the first.
  // Index 0 means not found, so the check on Disable must come before the comparisons.
  size_t LastMmio = 0, Disable = 0, ControllerLookup = 0;
  for (size_t Index = 0; Index < Calls.size(); Index++) {
    const sim::LoggedCall &Call = Calls[Index];
    if (Call.Service == "SetMemorySpaceAttributes") LastMmio = Index;
    if (Call.Service == "DisablePorts") Disable = Index;
    if (Call.Service == "LocateProtocol" && Call.Guid(0) != nullptr &&
        sim::SameGuid(*Call.Guid(0), gControllerListProtocolGuid) && ControllerLookup == 0) {
      ControllerLookup = Index;
    }
  }
  ASSERT_NE(Disable, 0u);
  EXPECT_LT(LastMmio, Disable);
  EXPECT_LT(Disable, ControllerLookup);
}

// The lookup is made and fails, and the entry still publishes both controllers: the port masks are
// optional to the rest of the boot.
TEST_F(PortMasksScenario, AbsentProtocolMeansNoCallAndTheEntryGoesOn) {
  Driver.SetSetupByte(510, 0);
  Driver.Without(sim::BootProtocol::PortDisable);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  EXPECT_EQ(PortDisableLookups(Driver.EntryCalls()), 1u);
  EXPECT_TRUE(Driver.EntryCallsOf("DisablePorts").empty());
  EXPECT_TRUE(Driver.Fw().Board().ControllerListWritten());
  EXPECT_EQ(Driver.Fw().Board().AdoptControllerList().Count, 2);
}

// The driver looks for the protocol during the entry and does not wait for it, so a late arrival
// leaves the ports as they are.
TEST_F(PortMasksScenario, ProtocolArrivingAfterTheEntryIsNotCalled) {
  Driver.SetSetupByte(510, 0);
  Driver.Late(sim::BootProtocol::PortDisable);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  Driver.PlayBootEvents();
  EXPECT_TRUE(Driver.Fw().Board().DisablePortsCalls().empty());
}

// The result of DisablePorts affects neither the entry's status nor the controller list, and one
// failure does not lead to another call.
TEST_F(PortMasksScenario, FailingDisablePortsIsNotRetried) {
  Driver.SetSetupByte(510, 0);
  Driver.Fw().Board().SetDisablePortsResult(EFI_DEVICE_ERROR);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  EXPECT_EQ(Driver.Fw().Board().DisablePortsCalls().size(), 1u);
  EXPECT_EQ(Driver.Fw().Board().AdoptControllerList().Count, 2);
}

// ApplyPortDisableMasks of the host library on a test record, with a fresh
// simulated firmware as the driver-wide boot services. Restores the globals.
class PortMasksLibrary : public ::testing::Test {
protected:
  // ApplyPortDisableMasks takes its input from these two globals, so they are saved before a test
  // points them at its own objects.
  void SetUp() override {
    SavedPolicy_ = mBoardUsbPolicy;
    SavedBootServices_ = BootServices;
  }
  void TearDown() override {
    mBoardUsbPolicy = SavedPolicy_;
    BootServices = SavedBootServices_;
  }

  // Record bytes outside PortEnable are 0, so a read of the wrong byte shows
  // as a switched-off port.
  static BOARD_USB_POLICY Record(const std::array<uint8_t, PolicyPortCount> &PortEnable) {
    // The braces clear the whole record before the ports are filled in.
    BOARD_USB_POLICY Policy{};
    for (size_t K = 0; K < PortEnable.size(); K++)
      Policy.PortEnable[K] = PortEnable[K];
    return Policy;
  }

  // Points both globals at the test's objects for the length of one call. They are put back at
  // once because the firmware and the record are locals of the test, and the pointers would dangle
  // after it.
  void Apply(sim::Firmware &Fw, BOARD_USB_POLICY &Policy) {
    Fw.Activate();
    BootServices = Fw.BootServices();
    mBoardUsbPolicy = &Policy;
    ApplyPortDisableMasks();
    BootServices = SavedBootServices_;
    mBoardUsbPolicy = SavedPolicy_;
  }

private:
  BOARD_USB_POLICY *SavedPolicy_ = nullptr;
  EFI_BOOT_SERVICES *SavedBootServices_ = nullptr;
};

// Each port has one bit in each mask: port 0 gives 0x01 and 0x01, port 1 gives 0x02 and 0x02, port
// 6 gives 0x04 and 0x10, port 7 gives 0x08 and 0x20. Several ports are joined by OR, so 0 and 6
// give 0x01 | 0x04 = 0x05 and 0x01 | 0x10 = 0x11. Entries 2 to 5 have no bit.
TEST_F(PortMasksLibrary, MasksFollowTheBoardPortLayout) {
  struct {
    const char *Name;
    std::array<uint8_t, 8> PortEnable;
    bool Calls;
    uint32_t MaskA, MaskB;
  } Cases[] = {
      {"all on", {1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
      {"port 0 off", {0, 1, 1, 1, 1, 1, 1, 1}, true, 0x01, 0x01},
      {"port 1 off", {1, 0, 1, 1, 1, 1, 1, 1}, true, 0x02, 0x02},
      {"port 6 off", {1, 1, 1, 1, 1, 1, 0, 1}, true, 0x04, 0x10},
      {"port 7 off", {1, 1, 1, 1, 1, 1, 1, 0}, true, 0x08, 0x20},
      {"ports 0 and 6 off", {0, 1, 1, 1, 1, 1, 0, 1}, true, 0x05, 0x11},
      {"ports 1 and 7 off", {1, 0, 1, 1, 1, 1, 1, 0}, true, 0x0A, 0x22},
      {"all four off", {0, 0, 1, 1, 1, 1, 0, 0}, true, 0x0F, 0x33},
      {"values 2 and 0xFF count as on", {2, 0xFF, 1, 1, 1, 1, 0xFF, 2}, false, 0, 0},
      {"0x80 counts as on", {0x80, 0x80, 1, 1, 1, 1, 0x80, 0x80}, false, 0, 0},
      {"PortEnable[2..5] off: no effect", {1, 1, 0, 0, 0, 0, 1, 1}, false, 0, 0},
      {"PortEnable[2..5] off with port 7 off", {1, 1, 0, 0, 0, 0, 1, 0}, true, 0x08, 0x20},
      {"every byte 0", {0, 0, 0, 0, 0, 0, 0, 0}, true, 0x0F, 0x33},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::Firmware Fw;
    Fw.Board().InstallPortDisable();
    BOARD_USB_POLICY Policy = Record(Case.PortEnable);
    // Kept to prove that the call leaves the record as it was.
    const BOARD_USB_POLICY Before = Policy;
    Apply(Fw, Policy);
    EXPECT_EQ(std::memcmp(&Policy, &Before, sizeof(Policy)), 0); // the record is only read
    const std::vector<sim::DisablePortsCall> &Calls = Fw.Board().DisablePortsCalls();
    if (!Case.Calls) {
      EXPECT_TRUE(Calls.empty());
      // With both masks 0 the function must return before the lookup, so the log stays empty.
      EXPECT_EQ(Fw.CallLog().CallCount("LocateProtocol"), 0u);
      EXPECT_TRUE(Fw.CallLog().Calls().empty());
    } else {
      ASSERT_EQ(Calls.size(), 1u);
      EXPECT_EQ(Calls[0].This, reinterpret_cast<uint64_t>(Fw.Board().PortDisableInterface(0)));
      EXPECT_EQ(Calls[0].Reserved, 0u);
      EXPECT_EQ(Calls[0].MaskA, Case.MaskA);
      EXPECT_EQ(Calls[0].MaskB, Case.MaskB);
      // One lookup and then one call: several ports switched off still share a single
      // DisablePorts.
      EXPECT_EQ(Fw.CallLog().CallSequence(),
                (std::vector<std::string>{"LocateProtocol", "DisablePorts"}));
    }
    EXPECT_TRUE(Fw.Errors().empty());
  }
}

// Ports 0 and 7 are off, so the lookup is needed, but this firmware has no such protocol. The
// failure comes from the simulator's own lookup and not from an injected fault.
TEST_F(PortMasksLibrary, AbsentProtocolWithPortsOffMakesNoCall) {
  sim::Firmware Fw;
  BOARD_USB_POLICY Policy = Record({0, 1, 1, 1, 1, 1, 1, 0});
  Apply(Fw, Policy);
  EXPECT_EQ(Fw.CallLog().CallSequence(), std::vector<std::string>{"LocateProtocol"});
  ASSERT_EQ(Fw.CallLog().CallsOf("LocateProtocol").size(), 1u);
  EXPECT_TRUE(EFI_ERROR(Fw.CallLog().CallsOf("LocateProtocol")[0].Status));
  EXPECT_TRUE(Fw.Board().DisablePortsCalls().empty());
  EXPECT_TRUE(Fw.Errors().empty());
}

// Here the GUID is installed but its interface is null, so the function must not call through the
// pointer that the lookup gives.
TEST_F(PortMasksLibrary, ProtocolInstalledWithANullInterfaceIsNotCalled) {
  sim::Firmware Fw;
  ASSERT_NE(Fw.Protocols().Install(gPortDisableProtocolGuid, nullptr), nullptr);
  BOARD_USB_POLICY Policy = Record({0, 0, 1, 1, 1, 1, 0, 0});
  Apply(Fw, Policy);
  EXPECT_EQ(Fw.CallLog().CallSequence(), std::vector<std::string>{"LocateProtocol"});
  EXPECT_TRUE(Fw.Board().DisablePortsCalls().empty());
}

// The protocol is installed, but the first lookup is made to fail. The driver must go by the
// returned status, even with port 6 waiting to be disabled.
TEST_F(PortMasksLibrary, FailingLookupMakesNoCall) {
  sim::Firmware Fw;
  Fw.Board().InstallPortDisable();
  Fw.CallLog().FailCall(platform::Service::LocateProtocol, 1, EFI_NOT_FOUND);
  BOARD_USB_POLICY Policy = Record({1, 1, 1, 1, 1, 1, 0, 1});
  Apply(Fw, Policy);
  EXPECT_EQ(Fw.CallLog().CallSequence(), std::vector<std::string>{"LocateProtocol"});
  EXPECT_TRUE(Fw.Board().DisablePortsCalls().empty());
}

} // namespace
