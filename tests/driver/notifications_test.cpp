// The driver's notifications on the loaded image: the chain that starts at
// the first PCI I/O installation, the awaited-protocol notification, and the
// two ready-to-boot events, each checked at the TPL its calls are made.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/driver/scenario_checks.h"
#include "tests/testing/driver_harness.h"

namespace {

using scenario::AllAtTpl;
using scenario::CallsSince;
using scenario::CreatedEvent;
using scenario::EventArg;
using scenario::HasGuid;
using scenario::Names;
using testing_env::DriverRun;
using testing_env::DriverScenarioTest;

// Adds lookups of the driver's events and a way to cut the call log at one action. The events are
// found through the calls logged in the entry, so a test must run the driver before it uses them.
class DriverNotificationTest : public DriverScenarioTest {
protected:
  // The PCI I/O event is known by its place: it comes from the entry's first CreateEvent. If the
  // entry made no such call, at() throws.
  EFI_EVENT PciIoEvent() const { return CreatedEvent(Driver.EntryCallsOf("CreateEvent").at(0)); }
  std::vector<EFI_EVENT> ReadyToBootEvents() const {
    std::vector<EFI_EVENT> Events;
    for (const sim::LoggedCall &Call : Driver.EntryCallsOf("CreateEventEx"))
      Events.push_back(CreatedEvent(Call));
    return Events;
  }
  // Looks the handle up on each call, so a test sees the state after its latest action. An unknown
  // handle fails the test and gives a default state, which is static because a reference to it is
  // returned.
  const sim::EventState &Event(EFI_EVENT Handle) const {
    const sim::EventState *Record = Driver.Fw().Events().Find(Handle);
    EXPECT_NE(Record, nullptr);
    static const sim::EventState None;
    return Record != nullptr ? *Record : None;
  }
  // The calls that one host action made.
  template <typename Action> std::vector<sim::LoggedCall> CallsOf(Action Do) {
    // The log's length before the action marks where its calls begin. Calls made by notifications
    // that the action sets off fall in the same slice.
    size_t From = Driver.Fw().CallLog().Calls().size();
    Do();
    return CallsSince(Driver.Fw(), From);
  }
  // Checks the three signs of a finished notification: the event is closed, it ran exactly once,
  // and its registrations are marked as removed. The records of removed registrations can still be
  // listed, so the flag is what counts.
  void ExpectPciIoNotificationGone() {
    EXPECT_TRUE(Event(PciIoEvent()).Closed);
    EXPECT_EQ(Event(PciIoEvent()).Notifies, 1u);
    for (const sim::NotifyRegistration *Registration :
         Driver.Fw().Protocols().RegistrationsFor(gEfiPciIoProtocolGuid))
      EXPECT_TRUE(Registration->Removed);
  }
};

// With the awaited protocol there by the first PCI I/O installation, the work
// is called directly: it looks the protocol up and has no event to close.
TEST(DriverNotifications, AwaitedProtocolPresentIsHandledDirectly) {
  const sim::Arrival Arrivals[] = {sim::Arrival::BeforeEntry, sim::Arrival::AfterEntry};
  for (sim::Arrival Arrival : Arrivals) {
    SCOPED_TRACE(Arrival == sim::Arrival::BeforeEntry ? "before the entry" : "after the entry");
    DriverRun Run;
    // Has to be set before Run(), which plays the installations that belong to the entry.
    Run.Setup().Arrivals[sim::BootProtocol::Awaited] = Arrival;
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EFI_EVENT PciIo = CreatedEvent(Run.EntryCallsOf("CreateEvent").at(0));
    // Holds for the late arrival too: before the first PCI I/O installation nothing in the driver
    // listens for the awaited protocol.
    ASSERT_TRUE(Run.CallSequenceAfterEntry().empty());

    size_t From = Run.Fw().CallLog().Calls().size();
    Run.InstallPciIo();
    std::vector<sim::LoggedCall> Calls = CallsSince(Run.Fw(), From);
    // The first lookup decides between handling and waiting, the second is the work's own, and the
    // close ends the PCI I/O notification.
    ASSERT_EQ(Names(Calls),
              std::vector<std::string>({"LocateProtocol", "LocateProtocol", "CloseEvent"}));
    EXPECT_TRUE(HasGuid(Calls[0], 0, gAwaitedProtocolGuid));
    EXPECT_EQ(Calls[0].Status, EFI_SUCCESS);
    EXPECT_TRUE(HasGuid(Calls[1], 0, gAwaitedProtocolGuid));
    EXPECT_EQ(EventArg(Calls[2]), PciIo);
    EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
    // The protocol was found, so no notification may have been registered for it.
    EXPECT_TRUE(Run.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid).empty());
    EXPECT_TRUE(Run.Fw().Events().Find(PciIo)->Closed);
    // A single dispatch shows that the work ran inside the PCI I/O notification and not as a
    // notification of its own.
    ASSERT_EQ(Run.Fw().Events().Dispatches().size(), 1u);
    EXPECT_EQ(Run.Fw().Events().Dispatches()[0].Event, PciIo);
    EXPECT_EQ(Run.Fw().Events().Dispatches()[0].Tpl, TPL_CALLBACK);

    // With no registration, a further installation of the awaited protocol must reach no driver
    // code.
    size_t Before = Run.Fw().CallLog().Calls().size();
    Run.InstallAwaited();
    EXPECT_EQ(Run.Fw().CallLog().Calls().size(), Before);
    EXPECT_TRUE(Run.Fw().Errors().empty());
  }
}

TEST_F(DriverNotificationTest, AwaitedProtocolAbsentIsAwaitedThenClosed) {
  Driver.Without(sim::BootProtocol::Awaited);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);

  std::vector<sim::LoggedCall> Calls = CallsOf([&] { Driver.InstallPciIo(); });
  // The failed lookup leads to an event and its registration, and the PCI I/O event is closed
  // last. From then on the awaited event alone carries the work.
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"LocateProtocol", "CreateEvent",
                                                    "RegisterProtocolNotify", "CloseEvent"}));
  EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
  EXPECT_TRUE(HasGuid(Calls[0], 0, gAwaitedProtocolGuid));
  EXPECT_NE(Calls[0].Status, EFI_SUCCESS);
  EXPECT_EQ(Calls[1].Arg(0), EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Calls[1].Arg(1), TPL_CALLBACK);
  // The notify context is null, so the function must find what it needs without it.
  EXPECT_EQ(Calls[1].Arg(3), 0u);
  const void *AwaitedNotify = reinterpret_cast<const void *>(Calls[1].Arg(2));
  // The notify function must be code of the loaded image and, by the next check, a different
  // function from the PCI I/O one.
  EXPECT_TRUE(Driver.Image().Contains(AwaitedNotify));
  EXPECT_NE(AwaitedNotify, reinterpret_cast<const void *>(Event(PciIoEvent()).Notify));
  EFI_EVENT Awaited = CreatedEvent(Calls[1]);
  ASSERT_NE(Awaited, nullptr);
  EXPECT_TRUE(HasGuid(Calls[2], 0, gAwaitedProtocolGuid));
  // RegisterProtocolNotify takes the event as its second argument, hence index 1 where CloseEvent
  // uses the default.
  EXPECT_EQ(EventArg(Calls[2], 1), Awaited);
  EXPECT_EQ(EventArg(Calls[3]), PciIoEvent());
  ExpectPciIoNotificationGone();
  // Tells the two events apart: the close in this chain must hit the PCI I/O event and leave the
  // new one waiting.
  EXPECT_FALSE(Event(Awaited).Closed);
  ASSERT_EQ(Driver.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid).size(), 1u);

  Calls = CallsOf([&] { Driver.InstallAwaited(); });
  // The notification repeats the lookup at its signal and closes its own event only after that
  // succeeds.
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"LocateProtocol", "CloseEvent"}));
  EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
  EXPECT_TRUE(HasGuid(Calls[0], 0, gAwaitedProtocolGuid));
  EXPECT_EQ(Calls[0].Status, EFI_SUCCESS);
  EXPECT_EQ(EventArg(Calls[1]), Awaited);
  EXPECT_TRUE(Event(Awaited).Closed);
  // The driver makes no call to unregister; closing the event is what takes its registration out
  // of use.
  EXPECT_TRUE(Driver.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid)[0]->Removed);

  // A later installation finds no live registration, so the work cannot run twice.
  EXPECT_TRUE(CallsOf([&] { Driver.InstallAwaited(); }).empty());
}

// A signal at which the protocol cannot be found is no error: the event waits
// for the next installation.
TEST_F(DriverNotificationTest, AwaitedProtocolNotFoundAtItsSignalStaysRegistered) {
  Driver.Without(sim::BootProtocol::Awaited);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<sim::LoggedCall> Chain = CallsOf([&] { Driver.InstallPciIo(); });
  // Chain[1] is read next as the CreateEvent call, so the chain must have its full length.
  ASSERT_EQ(Chain.size(), 4u);
  EFI_EVENT Awaited = CreatedEvent(Chain[1]);

  // Serials count from 1 over the whole boot, so the count so far plus one is the next lookup.
  // After 9 lookups this fails the 10th, which is the one made in the notification.
  Driver.Fw().CallLog().FailCall(platform::Service::LocateProtocol,
                                 Driver.Fw().CallLog().CallCount("LocateProtocol") + 1,
                                 EFI_NOT_FOUND);
  std::vector<sim::LoggedCall> Calls = CallsOf([&] { Driver.InstallAwaited(); });
  // The missing CloseEvent is the point: closing after a failed lookup would lose the work for
  // good.
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"LocateProtocol"}));
  EXPECT_TRUE(Calls[0].Injected);
  EXPECT_TRUE(HasGuid(Calls[0], 0, gAwaitedProtocolGuid));
  EXPECT_FALSE(Event(Awaited).Closed);
  EXPECT_FALSE(Driver.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid)[0]->Removed);

  // The fault was armed for one serial, so this lookup succeeds and the event is closed as usual.
  Calls = CallsOf([&] { Driver.InstallAwaited(); });
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"LocateProtocol", "CloseEvent"}));
  EXPECT_EQ(EventArg(Calls[1]), Awaited);
  EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
  EXPECT_TRUE(Event(Awaited).Closed);
  // One notify for the failed lookup and one for the successful one.
  EXPECT_EQ(Event(Awaited).Notifies, 2u);
}

// The awaited notification failing to be made is dropped: the PCI I/O event
// is closed all the same, and a refused registration does not keep its event.
struct AwaitedNotifyFailure {
  // The service whose next call after the entry fails.
  platform::Service Service;
  // The calls the PCI I/O installation must then make, in order.
  std::vector<std::string> Calls;
};

TEST(DriverNotifications, AwaitedNotificationFailureStillClosesThePciIoEvent) {
  // A failed CreateEvent leaves nothing to register or close, so one close follows. A failed
  // registration leaves an event behind, so two closes follow: the awaited event first, then the
  // PCI I/O event.
  const AwaitedNotifyFailure Cases[] = {
      {platform::Service::CreateEvent, {"LocateProtocol", "CreateEvent", "CloseEvent"}},
      {platform::Service::RegisterProtocolNotify,
       {"LocateProtocol", "CreateEvent", "RegisterProtocolNotify", "CloseEvent", "CloseEvent"}},
  };
  for (const AwaitedNotifyFailure &Case : Cases) {
    SCOPED_TRACE(platform::ServiceName(Case.Service));
    DriverRun Run;
    Run.Without(sim::BootProtocol::Awaited);
    ASSERT_EQ(Run.Run(), EFI_SUCCESS);
    EFI_EVENT PciIo = CreatedEvent(Run.EntryCallsOf("CreateEvent").at(0));
    // Armed after Run() because the entry calls the same services. The next serial then belongs to
    // the chain.
    Run.Fw().CallLog().FailCall(Case.Service, Run.Fw().CallLog().CallCount(Case.Service) + 1,
                                EFI_OUT_OF_RESOURCES);

    size_t From = Run.Fw().CallLog().Calls().size();
    Run.InstallPciIo();
    std::vector<sim::LoggedCall> Calls = CallsSince(Run.Fw(), From);
    ASSERT_EQ(Names(Calls), Case.Calls);
    EXPECT_TRUE(AllAtTpl(Calls, TPL_CALLBACK));
    EXPECT_EQ(EventArg(Calls.back()), PciIo);
    // Five calls occur in the registration case alone, where the fourth must close the event that
    // the second created.
    if (Calls.size() == 5) {
      EXPECT_EQ(EventArg(Calls[3]), CreatedEvent(Calls[1]));
    }
    EXPECT_TRUE(Run.Fw().Events().Find(PciIo)->Closed);
    // Left open: the two ready-to-boot events only.
    EXPECT_EQ(Run.Fw().Events().Open().size(), 2u);
    EXPECT_TRUE(Run.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid).empty());

    From = Run.Fw().CallLog().Calls().size();
    // The driver makes no second try: once the notification is lost, installing the protocol
    // changes nothing.
    Run.InstallAwaited();
    EXPECT_EQ(Run.Fw().CallLog().Calls().size(), From);
    EXPECT_TRUE(Run.Fw().Errors().empty());
  }
}

TEST_F(DriverNotificationTest, SecondPciIoInstallationCallsNothing) {
  Driver.Without(sim::BootProtocol::Awaited);
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  ASSERT_EQ(CallsOf([&] { Driver.InstallPciIo(); }).size(), 4u);
  // The first installation closed the event, so the second has nothing to signal.
  EXPECT_TRUE(CallsOf([&] { Driver.InstallPciIo(); }).empty());
  ExpectPciIoNotificationGone();
  // A second run of the chain would have added another registration for the awaited protocol.
  EXPECT_EQ(Driver.Fw().Protocols().RegistrationsFor(gAwaitedProtocolGuid).size(), 1u);
}

// A registration is signalled by installations made after it. A PCI I/O protocol that is already
// there leaves the event open and unsignalled until another one is installed.
TEST_F(DriverNotificationTest, PciIoInstalledBeforeTheEntryDoesNotSignal) {
  Driver.Fw().Board().InstallPciIo();
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  EXPECT_TRUE(Driver.CallSequenceAfterEntry().empty());
  EXPECT_FALSE(Event(PciIoEvent()).Closed);
  EXPECT_EQ(Event(PciIoEvent()).Signals, 0u);
  Driver.PlayBootEvents(); // ready-to-boot leaves the PCI I/O event alone
  EXPECT_EQ(Event(PciIoEvent()).Notifies, 1u);

  // After PlayBootEvents the event has been notified once, so that run cannot show what
  // ready-to-boot does by itself. This one signals ready-to-boot and nothing else, and the event
  // must stay open with no notify.
  DriverRun Untouched;
  Untouched.Fw().Board().InstallPciIo();
  ASSERT_EQ(Untouched.Run(), EFI_SUCCESS);
  Untouched.SignalReadyToBoot();
  EFI_EVENT PciIo = CreatedEvent(Untouched.EntryCallsOf("CreateEvent").at(0));
  EXPECT_FALSE(Untouched.Fw().Events().Find(PciIo)->Closed);
  EXPECT_EQ(Untouched.Fw().Events().Find(PciIo)->Notifies, 0u);
}

// Each ready-to-boot event closes itself, at TPL_NOTIFY, once.
TEST_F(DriverNotificationTest, ReadyToBootClosesBothEventsOnce) {
  ASSERT_EQ(Driver.Run(), EFI_SUCCESS);
  std::vector<EFI_EVENT> Events = ReadyToBootEvents();
  ASSERT_EQ(Events.size(), 2u);
  ASSERT_NE(Events[0], Events[1]);

  std::vector<sim::LoggedCall> Calls = CallsOf([&] { Driver.SignalReadyToBoot(); });
  ASSERT_EQ(Names(Calls), std::vector<std::string>({"CloseEvent", "CloseEvent"}));
  EXPECT_TRUE(AllAtTpl(Calls, TPL_NOTIFY));
  // Compared as sets because the order in which the two events are dispatched is not part of what
  // is tested.
  EXPECT_EQ(std::set<EFI_EVENT>({EventArg(Calls[0]), EventArg(Calls[1])}),
            std::set<EFI_EVENT>(Events.begin(), Events.end()));
  // The close made inside each notify is of that notify's own event.
  const std::vector<sim::NotifyDispatch> &Dispatches = Driver.Fw().Events().Dispatches();
  ASSERT_EQ(Dispatches.size(), 2u);
  for (const sim::NotifyDispatch &Dispatch : Dispatches) {
    EXPECT_EQ(Dispatch.Tpl, TPL_NOTIFY);
    // CallIndex leads from a dispatch to its call in the log. The set comparison above would also
    // pass if each notify closed the other's event; this pairing would not.
    const sim::LoggedCall &Close = Driver.Fw().CallLog().Calls().at(Dispatch.CallIndex);
    EXPECT_EQ(Close.Service, "CloseEvent");
    EXPECT_EQ(EventArg(Close), Dispatch.Event);
  }
  for (EFI_EVENT Handle : Events) {
    EXPECT_TRUE(Event(Handle).Closed);
    EXPECT_EQ(Event(Handle).Notifies, 1u);
  }
  // Ready-to-boot is no business of the PCI I/O notification.
  EXPECT_FALSE(Event(PciIoEvent()).Closed);

  // Both events are closed, so a second signal reaches no driver code.
  EXPECT_TRUE(CallsOf([&] { Driver.SignalReadyToBoot(); }).empty());
  // The PCI I/O chain still works after ready-to-boot. With the awaited protocol present it makes
  // two lookups and one close.
  EXPECT_EQ(CallsOf([&] { Driver.InstallPciIo(); }).size(), 3u);
}

} // namespace
