// Scenario runs of the driver image: a fresh simulated firmware with the
// default board, a fresh load of the built image for every run, its entry
// called as the DXE dispatcher calls it, and the boot events that follow.
//
//   DriverRun Run;                       // default board, nothing run yet
//   Run.Setup().BoardName = u"kelvra";   // change the board before Run()
//   Run.Fw().CallLog().FailCall(platform::Service::CreateEvent, 1, EFI_OUT_OF_RESOURCES);
//   EXPECT_EQ(Run.Run(), EFI_SUCCESS);   // loads the image, calls the entry
//   Run.InstallPciIo();                  // then the boot events
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/boot_setup.h"
#include "sim/firmware.h"
#include "sim/image_unload.h"
#include "sim/pe_loader.h"
#include "sim/policy_record.h"

namespace testing_env {

class DriverRun {
public:
  explicit DriverRun(const sim::FirmwareOptions &Options = sim::FirmwareOptions()) : Fw_(Options) {}
  DriverRun(const DriverRun &) = delete;
  DriverRun &operator=(const DriverRun &) = delete;

  // Before the run: the firmware itself (faults, GCD presets, DXE services
  // entry, extra variables) and the board it is set up with at Run().
  sim::Firmware &Fw() { return Fw_; }
  const sim::Firmware &Fw() const { return Fw_; }
  sim::BootSetup &Setup() { return Setup_; }
  void SetSetupByte(size_t Offset, uint8_t Value) { Setup_.Setup.at(Offset) = Value; }
  void RemoveSetup() { Setup_.HasSetup = false; }
  void Without(sim::BootProtocol Protocol) { Setup_.Arrivals[Protocol] = sim::Arrival::Never; }
  void Late(sim::BootProtocol Protocol) { Setup_.Arrivals[Protocol] = sim::Arrival::AfterEntry; }

  // Sets up the board, loads a fresh copy of the image, calls its entry with
  // the image handle and the system table, unloads the image when the entry
  // failed, as firmware does, then installs the late protocols.
  // A refused image fails the test and returns EFI_LOAD_ERROR.
  NODISCARD EFI_STATUS Run(const std::string &ImagePath = BP_IMAGE_PATH) {
    if (Image_) {
      ADD_FAILURE() << "DriverRun::Run called twice";
      return EntryStatus_;
    }
    std::string Error;
    Image_ = sim::LoadedImage::LoadFile(ImagePath, &Error);
    if (!Image_) {
      ADD_FAILURE() << Error;
      return EFI_LOAD_ERROR;
    }
    Fw_.Activate();
    sim::ApplyBeforeEntry(Fw_, Setup_);
    Fw_.CallLog().BeginPhase(EntryPhase);
    EntryStatus_ = Image_->Entry()(Fw_.Protocols().ImageHandle(), Fw_.SystemTable());
    if (EFI_ERROR(EntryStatus_))
      sim::UnloadFailedImage(Fw_, *Image_, Fw_.Protocols().ImageHandle(), "BoardPolicyDxe.efi");
    Fw_.CallLog().BeginPhase(LateInstallsPhase);
    sim::ApplyAfterEntry(Fw_, Setup_);
    return EntryStatus_;
  }
  bool Ran() const { return Image_ != nullptr; }
  NODISCARD EFI_STATUS EntryStatus() const { return EntryStatus_; }
  const sim::LoadedImage &Image() const { return *Image_; }

  // The boot events after the entry.
  // Each begins a phase named after it (sim::BootEventName).
  void InstallPciIo() { Play(sim::BootEvent::FirstPciIo); }
  void InstallAwaited() { Play(sim::BootEvent::AwaitedProtocol); }
  void SignalReadyToBoot() { Play(sim::BootEvent::ReadyToBoot); }
  void PlayBootEvents() {
    for (sim::BootEvent Event : sim::AllBootEvents)
      Play(Event);
  }

  // The phases Run() begins: the entry (its notifications included), then
  // the protocols installed after it.
  static constexpr const char *EntryPhase = sim::EntryPhaseName;
  static constexpr const char *LateInstallsPhase = "late installs";
  std::vector<sim::LoggedCall> EntryCalls() const { return Fw_.CallLog().CallsIn(EntryPhase); }
  std::vector<sim::LoggedCall> EntryCallsOf(const std::string &Service) const {
    std::vector<sim::LoggedCall> Found;
    for (const sim::LoggedCall &Call : EntryCalls()) {
      if (Call.Service == Service) Found.push_back(Call);
    }
    return Found;
  }
  // The calls since the entry returned (late installs and boot events).
  std::vector<std::string> CallSequenceAfterEntry() const {
    std::vector<std::string> Names;
    for (const sim::LoggedCall &Call : Fw_.CallLog().Calls()) {
      if (!Call.Phase.empty() && Call.Phase != EntryPhase) Names.push_back(Call.Service);
    }
    return Names;
  }

  // The policy record the entry allocated, null when there was none or it is
  // no longer live.
  BOARD_USB_POLICY *PolicyRecord() const {
    BOARD_USB_POLICY *Record = sim::PolicyRecordOf(Fw_);
    return Record != nullptr && Fw_.Pool().IsLive(Record) ? Record : nullptr;
  }
  // The bytes the driver writes: DefaultsOnly, PortEnable[0..7], DefaultPolicy;
  // empty without a record.
  std::vector<uint8_t> PolicyWrittenBytes() const {
    const BOARD_USB_POLICY *Record = PolicyRecord();
    if (Record == nullptr) return {};
    std::vector<uint8_t> Bytes = {Record->DefaultsOnly};
    Bytes.insert(Bytes.end(), std::begin(Record->PortEnable), std::end(Record->PortEnable));
    Bytes.push_back(Record->DefaultPolicy);
    return Bytes;
  }

  // Every event, closed ones included, whose notify function lies in the image.
  std::vector<const sim::EventState *> ImageEvents() const {
    std::vector<const sim::EventState *> Found;
    for (const sim::EventState *Event : Fw_.Events().All()) {
      if (Image_ && Image_->Contains(reinterpret_cast<const void *>(Event->Notify)))
        Found.push_back(Event);
    }
    return Found;
  }

private:
  void Play(sim::BootEvent Event) {
    Fw_.CallLog().BeginPhase(sim::BootEventName(Event));
    sim::PlayBootEvent(Fw_, Event);
  }

  // Members go in reverse: the image is unmapped before the firmware that
  // holds pointers to its notify functions.
  sim::Firmware Fw_;
  sim::BootSetup Setup_;
  std::unique_ptr<sim::LoadedImage> Image_;
  EFI_STATUS EntryStatus_ = EFI_LOAD_ERROR;
};

// Fixture: each test has its own run; the simulator must find no errors (bad
// frees, unexpected services) unless the test says it expects some.
class DriverScenarioTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (ErrorsExpected_) return;
    for (const std::string &Error : Driver.Fw().Errors())
      ADD_FAILURE() << "simulator: " << Error;
  }
  void ExpectSimulatorErrors() { ErrorsExpected_ = true; }

  DriverRun Driver;

private:
  bool ErrorsExpected_ = false;
};

} // namespace testing_env
