/*
 * Checks the protocol database through the boot services table: installing, uninstalling and
 * locating interfaces, and notifications for new ones. A registration ties an event to a protocol;
 * a later install signals the event, whose notify writes to the fixture's journal, and
 * LocateProtocol with the registration then hands out the new instances. The order of registering
 * and installing therefore decides what a test sees. Some installs go straight to the database
 * instead of through the table, and they signal in the same way.
 */
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

constexpr EFI_GUID TestProtocolGuid = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

class SimProtocols : public SimTest {
protected:
  // Handle is a copy: when it is null the service writes the new handle into it, and the return
  // value is how the caller learns of it. The check is EXPECT_EQ because a fatal assertion cannot
  // be used in a function that returns a value.
  EFI_HANDLE Install(void *Interface, EFI_HANDLE Handle = nullptr) {
    EXPECT_EQ(
        Bs->InstallProtocolInterface(&Handle, &TestProtocolGuid, EFI_NATIVE_INTERFACE, Interface),
        EFI_SUCCESS);
    return Handle;
  }
  // Stand for interfaces by address alone; the tests compare the pointers and do not read the
  // values.
  int First = 1, Second = 2, Third = 3;
};

TEST_F(SimProtocols, LocateFindsTheFirstInstanceOrNone) {
  // Starts as non-null so that the check for null after the failed lookup proves the service
  // cleared it.
  void *Interface = &Third;
  EXPECT_EQ(Bs->LocateProtocol(&TestProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr) << "a failed lookup leaves no stale interface";
  EFI_HANDLE H1 = Install(&First);
  EFI_HANDLE H2 = Install(&Second);
  EXPECT_NE(H1, nullptr);
  EXPECT_NE(H1, H2);
  ASSERT_EQ(Bs->LocateProtocol(&TestProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &First);
  // Two instances of another protocol are installed by now, yet none of them answers for this
  // GUID.
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(&TestProtocolGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateProtocol(nullptr, nullptr, &Interface), EFI_INVALID_PARAMETER);
}

TEST_F(SimProtocols, UninstalledInstanceIsNoLongerFound) {
  EFI_HANDLE H1 = Install(&First);
  Install(&Second);
  // Handle, protocol and interface must all match: &Second is installed, but on the other handle.
  // The uninstall that follows succeeds, so this refusal removed nothing.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H1, &TestProtocolGuid, &Second), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->UninstallProtocolInterface(H1, &TestProtocolGuid, &First), EFI_SUCCESS);
  void *Interface = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&TestProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Second);
  // The handle went with its last protocol.
  EXPECT_EQ(Bs->InstallProtocolInterface(&H1, &TestProtocolGuid, EFI_NATIVE_INTERFACE, &Third),
            EFI_INVALID_PARAMETER);
}

TEST_F(SimProtocols, InstallRefusesDuplicatesAndBadArguments) {
  const size_t AtStart = Fw.Protocols().Installed().size(); // the architectural protocols
  EFI_HANDLE Handle = Install(&First);
  // A handle holds a protocol once, even if the second interface is a different one.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &TestProtocolGuid, EFI_NATIVE_INTERFACE, &Second),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      Bs->InstallProtocolInterface(&Handle, &gAwaitedProtocolGuid, EFI_NATIVE_INTERFACE, &Second),
      EFI_SUCCESS)
      << "another protocol on the same handle";
  EXPECT_EQ(Bs->InstallProtocolInterface(nullptr, &TestProtocolGuid, EFI_NATIVE_INTERFACE, &Second),
            EFI_INVALID_PARAMETER);
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Fresh, &TestProtocolGuid, 1, &Second),
            EFI_INVALID_PARAMETER);
  // A non-null handle has to be one the database knows; an unknown one is refused and does not
  // lead to a new handle.
  int NotAHandle = 0;
  EFI_HANDLE Bogus = &NotAHandle;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Bogus, &TestProtocolGuid, EFI_NATIVE_INTERFACE, &Second),
            EFI_INVALID_PARAMETER);
  // Two installs succeeded, &First and the other protocol on the same handle; the four refused
  // ones left no entry.
  EXPECT_EQ(Fw.Protocols().Installed().size(), AtStart + 2u);
}

TEST_F(SimProtocols, NotifySignalledOnlyByLaterInstallations) {
  Install(&First); // before the registration: never signals it
  // The event keeps the address of this context, so it must stay in scope for as long as the event
  // can be signalled.
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, Event, &Registration), EFI_SUCCESS);
  ASSERT_NE(Registration, nullptr);
  EXPECT_TRUE(Journal.empty());
  Fw.Protocols().Install(gAwaitedProtocolGuid, &Third); // another protocol
  EXPECT_TRUE(Journal.empty());

  Install(&Second);
  ASSERT_EQ(Journal.size(), 1u);
  EXPECT_EQ(Journal[0].Event, Event);
  // The notify ran at its event's TPL, not at the TPL of the code that called the install.
  EXPECT_EQ(Journal[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Fw.Protocols().Registrations().at(0)->Signals, 1u);
}

TEST_F(SimProtocols, RegistrationYieldsEachNewInstanceOnce) {
  Install(&First);
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, Event, &Registration), EFI_SUCCESS);
  void *Interface = nullptr;
  // &First was there before the registration, so the registration has nothing to hand out although
  // a plain lookup would find it.
  EXPECT_EQ(Bs->LocateProtocol(&TestProtocolGuid, Registration, &Interface), EFI_NOT_FOUND);
  Fw.Protocols().Install(TestProtocolGuid, &Second);
  // Both instances are installed before either is fetched: they wait in the registration and come
  // out oldest first, one for each call.
  Fw.Protocols().Install(TestProtocolGuid, &Third);
  EXPECT_EQ(Journal.size(), 2u) << "host installs signal like any other";
  ASSERT_EQ(Bs->LocateProtocol(&TestProtocolGuid, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Second);
  ASSERT_EQ(Bs->LocateProtocol(&TestProtocolGuid, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Third);
  EXPECT_EQ(Bs->LocateProtocol(&TestProtocolGuid, Registration, &Interface), EFI_NOT_FOUND);
  // A registration the database never gave out finds nothing, rather than falling back to a lookup
  // by GUID alone.
  int Unknown = 0;
  EXPECT_EQ(Bs->LocateProtocol(&TestProtocolGuid, &Unknown, &Interface), EFI_NOT_FOUND);
}

TEST_F(SimProtocols, ClosingTheEventRemovesItsRegistration) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, Event, &Registration), EFI_SUCCESS);
  Bs->CloseEvent(Event);
  Install(&First);
  EXPECT_TRUE(Journal.empty());
  // The entry stays in the list and is only marked, so index 0 is still valid after the event is
  // closed.
  EXPECT_TRUE(Fw.Protocols().Registrations().at(0)->Removed);
  EXPECT_TRUE(Fw.Errors().empty()) << "nothing signals a closed event";
}

TEST_F(SimProtocols, RegisterProtocolNotifyValidatesArguments) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  EXPECT_EQ(Bs->RegisterProtocolNotify(nullptr, Event, &Registration), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, Event, nullptr), EFI_INVALID_PARAMETER);
  int Unknown = 0;
  EXPECT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, &Unknown, &Registration),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Fw.Protocols().Registrations().empty());
}

// A notify at TPL_CALLBACK runs after the installation has completed: the
// protocol is already there when it looks.
void LocateInNotify(NotifyContext *Self, EFI_EVENT) {
  // Runs inside the notify with no access to the fixture, so it reaches the firmware through
  // Active() and leaves its result in the context.
  void *Interface = nullptr;
  sim::Firmware::Active()->BootServices()->LocateProtocol(&TestProtocolGuid, nullptr, &Interface);
  Self->Data = Interface;
}

TEST_F(SimProtocols, NotifySeesTheNewInstance) {
  NotifyContext Cb = Named("cb");
  Cb.Action = LocateInNotify;
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  void *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&TestProtocolGuid, Event, &Registration), EFI_SUCCESS);
  Install(&First);
  // Data is null until the action runs, so this one check shows both that the notify ran before
  // the install returned and that it found the interface.
  EXPECT_EQ(Cb.Data, &First);
}

} // namespace
