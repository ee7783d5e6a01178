/*
 * Drives the simulator's events and task priority levels through the boot services table and
 * checks which notifies ran, in what order and at what TPL. A test wraps a named NotifyContext in
 * an event, signals it and reads the Journal, to which the notify adds an entry before it runs the
 * context's Action. Raising the TPL first keeps signalled notifies pending, and RestoreTPL then
 * lets go those above the level it returns to. Fw.Events() shows the state and counters kept for
 * an event, and Fw.Errors() gathers refused or misused calls.
 */
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

class SimEvents : public SimTest {};

TEST_F(SimEvents, SignalAtApplicationRunsNotifyAtOnceAtItsTpl) {
  NotifyContext Ctx = Named("cb");
  EFI_EVENT Event = MakeEvent(Ctx, TPL_CALLBACK);
  // The TPL is still TPL_APPLICATION, below the event's, so the notify runs inside this call and
  // the journal can be read right after it. The level is back at TPL_APPLICATION by then.
  ASSERT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
  ASSERT_EQ(Journal.size(), 1u);
  EXPECT_EQ(Journal[0].Event, Event);
  EXPECT_EQ(Journal[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
  EXPECT_EQ(Fw.Events().Find(Event)->Notifies, 1u);
}

TEST_F(SimEvents, RestoreRunsHigherTplFirstThenFifoWithinTpl) {
  NotifyContext Cb1 = Named("cb1"), Cb2 = Named("cb2"), Nt = Named("notify");
  EFI_EVENT E1 = MakeEvent(Cb1, TPL_CALLBACK);
  EFI_EVENT E2 = MakeEvent(Cb2, TPL_CALLBACK);
  EFI_EVENT E3 = MakeEvent(Nt, TPL_NOTIFY);
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Old, TPL_APPLICATION);
  Bs->SignalEvent(E1);
  Bs->SignalEvent(E2);
  // Signalled last but expected first, since TPL_NOTIFY outranks TPL_CALLBACK. The two callback
  // events keep the order in which they were signalled.
  Bs->SignalEvent(E3);
  EXPECT_TRUE(Journal.empty()) << "nothing runs while the TPL is high";
  EXPECT_TRUE(Fw.Events().Find(E1)->Pending);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"notify", "cb1", "cb2"}));
  EXPECT_EQ(Journal[0].Tpl, TPL_NOTIFY);
  EXPECT_EQ(Journal[1].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
}

TEST_F(SimEvents, RestoreToCallbackRunsOnlyNotifiesAboveIt) {
  NotifyContext Cb = Named("cb"), Nt = Named("notify");
  EFI_EVENT E1 = MakeEvent(Cb, TPL_CALLBACK);
  EFI_EVENT E2 = MakeEvent(Nt, TPL_NOTIFY);
  Bs->RaiseTPL(TPL_HIGH_LEVEL);
  Bs->SignalEvent(E1);
  Bs->SignalEvent(E2);
  // Only notifies strictly above the new level run. E1 sits exactly at TPL_CALLBACK, so it stays
  // pending until the level drops to TPL_APPLICATION.
  Bs->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"notify"}));
  Bs->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"notify", "cb"}));
}

TEST_F(SimEvents, SignalWhilePendingRunsNotifyOnce) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  Bs->RaiseTPL(TPL_NOTIFY);
  Bs->SignalEvent(Event);
  // The event is already pending, so this second signal is counted in Signals but queues no second
  // notify.
  Bs->SignalEvent(Event);
  Bs->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(Journal.size(), 1u);
  EXPECT_EQ(Fw.Events().Find(Event)->Signals, 2u);
}

TEST_F(SimEvents, ClosedEventIsNeverNotifiedAgain) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  Bs->RaiseTPL(TPL_NOTIFY);
  Bs->SignalEvent(Event);
  // Closing while the notify is pending has to take it off the queue, or the restore below would
  // run it for a closed event.
  EXPECT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  Bs->RestoreTPL(TPL_APPLICATION);
  EXPECT_TRUE(Journal.empty()) << "the pending notify was dropped";
  EXPECT_EQ(Bs->SignalEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Journal.empty());
  // The record outlives the close: Find still returns it with Closed set, while Open no longer
  // counts it.
  EXPECT_TRUE(Fw.Events().Find(Event)->Closed);
  EXPECT_EQ(Fw.Events().Open().size(), 0u);
}

TEST_F(SimEvents, CloseUnknownOrClosedEventIsRefusedAndRecorded) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  ASSERT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  EXPECT_TRUE(Fw.Errors().empty());
  EXPECT_EQ(Bs->CloseEvent(Event), EFI_INVALID_PARAMETER);
  int Unknown = 0;
  // The address of a local variable is a valid pointer that was never an event. Together with the
  // second close above it makes the two recorded errors; the first, proper close adds none.
  EXPECT_EQ(Bs->CloseEvent(&Unknown), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fw.Errors().size(), 2u);
}

// An Action that closes its own event while that event's notify is running. It reaches the
// firmware through Active() because it is a plain function without access to the fixture.
void CloseSelf(NotifyContext *, EFI_EVENT Event) {
  sim::Firmware::Active()->BootServices()->CloseEvent(Event);
}

TEST_F(SimEvents, NotifyThatClosesItsEventRunsOnce) {
  NotifyContext Cb = Named("cb");
  Cb.Action = CloseSelf;
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  Bs->SignalEvent(Event);
  // The first signal ran the notify, which closed the event, so this one is refused and the
  // journal stays at one entry.
  EXPECT_EQ(Bs->SignalEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Journal.size(), 1u);
}

// A TPL_NOTIFY event signalled from inside a TPL_CALLBACK notify preempts it;
// another TPL_CALLBACK one waits until the running notify returns.
void SignalOthers(NotifyContext *Self, EFI_EVENT) {
  // Data must point to two events, the TPL_CALLBACK one first and the TPL_NOTIFY one second, for
  // the markers below to match their names.
  EFI_EVENT *Others = static_cast<EFI_EVENT *>(Self->Data);
  EFI_BOOT_SERVICES *Bs = sim::Firmware::Active()->BootServices();
  Bs->SignalEvent(Others[0]);
  // The markers carry no event. They show where each SignalEvent call returned, so the journal
  // tells whether a notify ran inside the call or later.
  Self->Journal->push_back({"after-callback-signal", nullptr, 0});
  Bs->SignalEvent(Others[1]);
  Self->Journal->push_back({"after-notify-signal", nullptr, 0});
}

TEST_F(SimEvents, SignalInsideNotifyPreemptsOnlyFromHigherTpl) {
  NotifyContext Outer = Named("outer"), Cb = Named("cb"), Nt = Named("notify");
  EFI_EVENT Others[2] = {MakeEvent(Cb, TPL_CALLBACK), MakeEvent(Nt, TPL_NOTIFY)};
  Outer.Action = SignalOthers;
  Outer.Data = Others;
  EFI_EVENT Event = MakeEvent(Outer, TPL_CALLBACK);
  Bs->SignalEvent(Event);
  // The outer notify runs at TPL_CALLBACK. Signalling cb returns at once because it has the same
  // level, signalling notify runs it before the call returns, and cb gets its turn only when outer
  // has finished.
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"outer", "after-callback-signal", "notify",
                                                      "after-notify-signal", "cb"}));
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
}

TEST_F(SimEvents, CreateEventValidatesArguments) {
  NotifyContext Cb = Named("cb");
  EFI_EVENT Event = nullptr;
  struct Case {
    const char *Name;
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithNotify;
    bool WithOut;
  } Cases[] = {
      {"null out pointer", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, false},
      {"signal without notify", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, true},
      {"TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, true},
      {"TPL_HIGH_LEVEL", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, true, true},
      {"TPL above high", EVT_NOTIFY_SIGNAL, 40, true, true},
      {"wait and signal", EVT_NOTIFY_SIGNAL | sim::EVT_NOTIFY_WAIT, TPL_CALLBACK, true, true},
      {"unknown type bit", 0x00000400, TPL_CALLBACK, true, true},
  };
  // Each row goes through both CreateEvent and CreateEventEx, so the two must refuse the same
  // arguments. The lowest and highest levels are refused as notify levels, just like 40, which
  // lies above TPL_HIGH_LEVEL.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Bs->CreateEvent(C.Type, C.Tpl, C.WithNotify ? sim_test::RecordingNotify : nullptr,
                              &Cb, C.WithOut ? &Event : nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->CreateEventEx(C.Type, C.Tpl, C.WithNotify ? sim_test::RecordingNotify : nullptr,
                                &Cb, &gEfiEventReadyToBootGuid, C.WithOut ? &Event : nullptr),
              EFI_INVALID_PARAMETER);
  }
  // A refused call must leave no record behind, not even a closed one.
  EXPECT_TRUE(Fw.Events().All().empty());
  // A plain event needs neither a notify function nor a notify TPL.
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_SUCCESS);
}

TEST_F(SimEvents, SignallingOneGroupMemberSignalsTheGroup) {
  NotifyContext A = Named("a"), B = Named("b"), Other = Named("other");
  EFI_EVENT EA = MakeGroupEvent(A, TPL_NOTIFY, gEfiEventReadyToBootGuid);
  MakeGroupEvent(B, TPL_CALLBACK, gEfiEventReadyToBootGuid);
  MakeGroupEvent(Other, TPL_NOTIFY, gEfiPciIoProtocolGuid);
  // Only a's event is signalled, yet b runs too because it shares the group, after a because its
  // TPL is lower. The third event is in another group and stays silent.
  Bs->SignalEvent(EA);
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SimEvents, ReadyToBootSignalsOpenGroupEventsAtTheirTpl) {
  NotifyContext A = Named("a"), B = Named("b"), Plain = Named("plain");
  A.Action = CloseSelf;
  EFI_EVENT EA = MakeGroupEvent(A, TPL_NOTIFY, gEfiEventReadyToBootGuid);
  EFI_EVENT EB = MakeGroupEvent(B, TPL_NOTIFY, gEfiEventReadyToBootGuid);
  MakeEvent(Plain, TPL_NOTIFY);
  EXPECT_EQ(Fw.Events().OfGroup(gEfiEventReadyToBootGuid).size(), 2u);
  // The firmware side signals the group here, not a driver through the boot services, so the call
  // log stays empty. The event without a group must not run.
  Fw.Events().SignalReadyToBoot();
  ASSERT_EQ(JournalNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Journal[0].Tpl, TPL_NOTIFY);
  Fw.Events().SignalReadyToBoot();
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{"a", "b", "b"})) << "a closed itself";
  EXPECT_TRUE(Fw.Events().Find(EA)->Closed);
  EXPECT_EQ(Fw.Events().Find(EB)->Notifies, 2u);
  // Two notifies in the first round and one in the second, since a closed its event during the
  // first.
  EXPECT_EQ(Fw.Events().Dispatches().size(), 3u);
  EXPECT_TRUE(Fw.CallLog().CallsOf("SignalEvent").empty()) << "host signals are not logged";
}

// A raise to a lower level still returns the current one, and a restore to a higher level is
// ignored. Both leave the TPL at TPL_NOTIFY and record one error each, and a proper restore still
// works afterwards.
TEST_F(SimEvents, TplMisuseIsRecorded) {
  Bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(Bs->RaiseTPL(TPL_CALLBACK), TPL_NOTIFY);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_NOTIFY) << "a raise never lowers";
  Bs->RestoreTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_NOTIFY);
  EXPECT_EQ(Fw.Errors().size(), 2u);
  Bs->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(Fw.Events().CurrentTpl(), TPL_APPLICATION);
}

} // namespace
