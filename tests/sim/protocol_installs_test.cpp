// ReinstallProtocolInterface and InstallMultipleProtocolInterfaces through
// the boot services table.
#include <gtest/gtest.h>

#include "sim/protocol_installs.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

constexpr EFI_GUID FirstGuid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID SecondGuid = {
    0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};

// Notes whether SecondGuid is installed when the notify runs.
void RecordSecondSeen(NotifyContext *Self, EFI_EVENT) {
  // Expects Data to point to a vector of bool. Each run appends one entry, so the vector's size is
  // also the number of runs. The lookup goes to the active firmware, which need not be the
  // fixture's.
  void *Found = nullptr;
  sim::Firmware::Active()->BootServices()->LocateProtocol(&SecondGuid, nullptr, &Found);
  static_cast<std::vector<bool> *>(Self->Data)->push_back(Found != nullptr);
}

class SimProtocolInstalls : public SimTest {
protected:
  // A notification for Guid whose notify records what it saw.
  void *Watch(const EFI_GUID &Guid, EFI_TPL Tpl) {
    // The event keeps a pointer to Watcher after this method returns, which is why the context is
    // a member and not a local. A second call would share the same context and the same list.
    Watcher.Action = RecordSecondSeen;
    Watcher.Data = &SecondSeen;
    EFI_EVENT Event = MakeEvent(Watcher, Tpl);
    void *Registration = nullptr;
    EXPECT_EQ(Bs->RegisterProtocolNotify(&Guid, Event, &Registration), EFI_SUCCESS);
    return Registration;
  }
  NotifyContext Watcher = Named("watcher");
  std::vector<bool> SecondSeen;
  int A = 1, B = 2, C = 3;
};

TEST_F(SimProtocolInstalls, ReinstallSignalsRegistrationsLikeAnInstall) {
  void *Registration = Watch(FirstGuid, TPL_CALLBACK);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &FirstGuid, EFI_NATIVE_INTERFACE, &A),
            EFI_SUCCESS);
  void *Interface = nullptr;
  // Fetches the instance of the install first, so that what the registration yields after the
  // reinstall can only come from the reinstall.
  ASSERT_EQ(Bs->LocateProtocol(&FirstGuid, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &A);
  ASSERT_EQ(sim::Reinstall(Bs)(Handle, &FirstGuid, &A, &B), EFI_SUCCESS);
  EXPECT_EQ(Journal.size(), 2u) << "the install and the reinstall each signal";
  ASSERT_EQ(Bs->LocateProtocol(&FirstGuid, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &B) << "the registration hands out the new interface";
  EXPECT_EQ(Bs->LocateProtocol(&FirstGuid, Registration, &Interface), EFI_NOT_FOUND);
  // &A was replaced, so it can no longer be named as the installed interface; the handle now
  // carries &B.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &FirstGuid, &A), EFI_NOT_FOUND);

  // The call that would succeed here is Handle, &FirstGuid, &B. Each row departs from it in one
  // argument, so the status can be put down to that argument.
  struct Refusal {
    const char *Label;
    EFI_HANDLE Handle;
    const EFI_GUID *Guid;
    void *Old;
    EFI_STATUS Status;
  } Refusals[] = {
      {"old interface not installed", Handle, &FirstGuid, &A, EFI_NOT_FOUND},
      {"protocol not on the handle", Handle, &SecondGuid, &B, EFI_NOT_FOUND},
      {"null handle", nullptr, &FirstGuid, &B, EFI_INVALID_PARAMETER},
      {"unknown handle", &C, &FirstGuid, &B, EFI_INVALID_PARAMETER},
      {"null protocol", Handle, nullptr, &B, EFI_INVALID_PARAMETER},
  };
  for (const Refusal &R : Refusals) {
    SCOPED_TRACE(R.Label);
    EXPECT_EQ(sim::Reinstall(Bs)(R.Handle, R.Guid, R.Old, &C), R.Status);
    EXPECT_EQ(Journal.size(), 2u) << "a refused reinstall signals nothing";
  }
  // One successful reinstall and five refused ones: refused calls are logged too.
  EXPECT_EQ(Fw.CallLog().CallsOf(platform::Service::ReinstallProtocolInterface).size(), 6u);
  // The handle is only looked up; the GUID is read through its pointer.
  EXPECT_EQ(Fw.Errors(),
            (std::vector<std::string>{"ReinstallProtocolInterface: Protocol is null"}));
}

// Notifications wait until every pair is in, even at TPL_NOTIFY, and then
// run at the caller's TPL drop.
TEST_F(SimProtocolInstalls, InstallMultipleInstallsEveryPairBeforeAnyNotify) {
  for (EFI_TPL Tpl : {TPL_CALLBACK, TPL_NOTIFY}) {
    SCOPED_TRACE(Tpl);
    // A new firmware for each TPL starts with an empty log and no registration left from the round
    // before. Constructing it also makes it the active one, which the notify relies on for its
    // lookup.
    sim::Firmware Local;
    EFI_BOOT_SERVICES *Table = Local.BootServices();
    // These lists belong to the fixture and outlast the local firmware, so they are emptied for
    // the counts below to hold in each round.
    Journal.clear();
    SecondSeen.clear();
    Watcher.Action = RecordSecondSeen;
    Watcher.Data = &SecondSeen;
    EFI_EVENT Event = nullptr;
    // MakeEvent would create the event in the fixture's firmware, so it is created through the
    // local table here.
    ASSERT_EQ(
        Table->CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, sim_test::RecordingNotify, &Watcher, &Event),
        EFI_SUCCESS);
    void *Registration = nullptr;
    ASSERT_EQ(Table->RegisterProtocolNotify(&FirstGuid, Event, &Registration), EFI_SUCCESS);

    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(sim::InstallMultiple(Table)(&Handle, &FirstGuid, &A, &SecondGuid, &B, nullptr),
              EFI_SUCCESS);
    ASSERT_NE(Handle, nullptr);
    // A single run that already saw SecondGuid, though it was registered for FirstGuid. Had it run
    // between the two pairs, the entry would be false.
    EXPECT_EQ(SecondSeen, std::vector<bool>{true});
    ASSERT_EQ(Journal.size(), 1u);
    EXPECT_EQ(Journal[0].Tpl, Tpl);
    EXPECT_EQ(Local.Events().CurrentTpl(), TPL_APPLICATION);
    const std::vector<sim::LoggedCall> Calls =
        Local.CallLog().CallsOf(platform::Service::InstallMultipleProtocolInterfaces);
    ASSERT_EQ(Calls.size(), 1u);
    // 1 handle + 2 pairs of 2 = 5; the closing null is not counted. Index 0 is the handle, 1 and 2
    // the first pair, so 3 is the second GUID.
    ASSERT_EQ(Calls[0].Args.size(), 5u) << "the handle and both pairs are logged";
    ASSERT_NE(Calls[0].Guid(3), nullptr);
    EXPECT_TRUE(sim::SameGuid(*Calls[0].Guid(3), SecondGuid));
    EXPECT_EQ(Calls[0].Outputs, (std::vector<uint64_t>{reinterpret_cast<uint64_t>(Handle)}));
    EXPECT_TRUE(Local.Errors().empty());
  }
  // The local firmwares are gone, so the fixture's becomes the active one again for code that asks
  // Active().
  Fw.Activate();
}

TEST_F(SimProtocolInstalls, InstallMultipleFailureTakesEveryPairOut) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &SecondGuid, EFI_NATIVE_INTERFACE, &C),
            EFI_SUCCESS);
  // SecondGuid is on the handle already: the second pair fails.
  EXPECT_EQ(sim::InstallMultiple(Bs)(&Handle, &FirstGuid, &A, &SecondGuid, &B, nullptr),
            EFI_INVALID_PARAMETER);
  // The first pair is gone after the failure of the second, while &C, which was on the handle
  // before the call, stays.
  void *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&FirstGuid, nullptr, &Interface), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->LocateProtocol(&SecondGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &C);
  EXPECT_EQ(sim::InstallMultiple(Bs)(nullptr, &FirstGuid, &A, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateProtocol(&FirstGuid, nullptr, &Interface), EFI_NOT_FOUND);
  // The TPL is back at the caller's level after the failed calls as well.
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
  // Only the null handle is recorded as an error; the duplicate protocol is answered by its status
  // alone.
  EXPECT_EQ(Fw.Errors(),
            (std::vector<std::string>{"InstallMultipleProtocolInterfaces: Handle is null"}));
}

} // namespace
