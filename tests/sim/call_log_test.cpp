/*
 * Checks what the simulator's call log records and how faults are injected through it. Calls made
 * through the service tables are logged when they begin, with arguments, nesting depth and phase,
 * and completed with a status and outputs when they return. A fault is chosen by service and by
 * the serial number of the call. Most tests drive a whole firmware from the shared fixture; the
 * CallLogPart tests drive a log directly. Others cover the service list, which firmware is active,
 * and the watch that mirrors the phase and the open calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "sim/call_log_reader.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::NotifyContext;
using sim_test::SimTest;

// Writes the digits in upper case without leading zeros, the form the firmware's alignment errors
// use. The longest result is 18 characters and a terminator, so 24 is enough.
std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

class SimCallLog : public SimTest {};

// The report reads the log one call at a time, each with the phase it was
// made in: none before the first, and an empty phase holds none.
TEST_F(SimCallLog, ReaderGivesEachCallWithItsPhase) {
  void *Interface = nullptr;
  (VOID) Bs->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface); // found or not, it is logged
  Fw.CallLog().BeginPhase("entry");
  Fw.CallLog().BeginPhase("empty");
  Fw.CallLog().BeginPhase("late");
  UINTN Size = 4;
  uint8_t Buffer[4];
  (VOID) Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, Buffer); // any status
  const sim::CallLogReader Reader(Fw.CallLog());
  // The phase without calls is counted as well, so the GetVariable call below belongs to index 2
  // and not 1.
  ASSERT_EQ(Reader.Phases().Count, 3u);
  EXPECT_STREQ(Reader.Phases().Items[2], "late");
  const platform::CallReader Calls = Reader.Calls();
  ASSERT_EQ(Calls.Count, 2u);
  platform::CallRecord Call;
  ASSERT_TRUE(Calls.Read(Calls.Context, 0, &Call));
  // A call made before any phase has no index to refer to, so it carries NoPhase.
  EXPECT_EQ(Call.Phase, platform::NoPhase);
  EXPECT_EQ(Call.Id, platform::Service::LocateProtocol);
  ASSERT_TRUE(Calls.Read(Calls.Context, 1, &Call));
  EXPECT_EQ(Call.Phase, 2u);
  ASSERT_EQ(Call.ArgCount, 5u);
  EXPECT_TRUE(Call.Args[0].HasText);
  // The text comes with a length in units and is built from that, not from a terminator.
  EXPECT_EQ(std::u16string(Call.Args[0].Text, Call.Args[0].TextUnits), u"Setup");
  // Valid indexes are 0 and 1, and one past the end answers false.
  EXPECT_FALSE(Calls.Read(Calls.Context, 2, &Call));
}

TEST_F(SimCallLog, RecordsArgumentsGuidsOutputsAndStatus) {
  Fw.Board().InstallPcd();
  void *Interface = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gPcdProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  UINTN Size = 613;
  uint8_t Buffer[613];
  Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, Buffer);

  const std::vector<sim::LoggedCall> &Calls = Fw.CallLog().Calls();
  ASSERT_EQ(Calls.size(), 3u) << "the host install is not logged";
  EXPECT_EQ(Calls[0].Service, "LocateProtocol");
  ASSERT_NE(Calls[0].Guid(0), nullptr);
  EXPECT_TRUE(sim::SameGuid(*Calls[0].Guid(0), gPcdProtocolGuid));
  EXPECT_EQ(Calls[0].Arg(1), 0u);
  EXPECT_EQ(Calls[0].Status, EFI_SUCCESS);
  // On success the output is the pointer handed to the caller, here the board's own PCD interface.
  // A failed lookup records none.
  EXPECT_EQ(Calls[0].Outputs,
            (std::vector<uint64_t>{reinterpret_cast<uint64_t>(Fw.Board().PcdInterface())}));
  EXPECT_EQ(Calls[1].Status, EFI_NOT_FOUND);
  EXPECT_TRUE(Calls[1].Outputs.empty());
  EXPECT_EQ(Calls[2].Service, "GetVariable");
  EXPECT_EQ(Calls[2].Text(0), u"Setup");
  EXPECT_TRUE(sim::SameGuid(*Calls[2].Guid(1), gSetupVariableGuid));
  EXPECT_EQ(Calls[2].Arg(3), 613u) << "the size passed in";
  // No Setup variable was stored, so the call fails, yet its arguments are logged in full.
  EXPECT_EQ(Calls[2].Status, EFI_NOT_FOUND);
  EXPECT_EQ(Fw.CallLog().CallCount("LocateProtocol"), 2u);
  EXPECT_EQ(Fw.CallLog().CallsOf("LocateProtocol").size(), 2u);
}

TEST_F(SimCallLog, NestedCallsFromNotifiesAreLoggedInsideTheirTrigger) {
  NotifyContext Cb = Named("cb");
  // The notify reaches the firmware through Active(), since it captures nothing from the test.
  Cb.Action = [](NotifyContext *, EFI_EVENT Event) {
    sim::Firmware::Active()->BootServices()->CloseEvent(Event);
  };
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  Bs->SignalEvent(Event);
  // A call takes its place in the log when it begins, so the CloseEvent made inside the notify
  // comes after SignalEvent although it returns first.
  ASSERT_EQ(Fw.CallLog().CallSequence(),
            (std::vector<std::string>{"CreateEvent", "SignalEvent", "CloseEvent"}));
  // One call, SignalEvent, was open around it, hence depth 1.
  EXPECT_EQ(Fw.CallLog().Calls()[2].Depth, 1u);
  EXPECT_EQ(Fw.CallLog().Calls()[2].Tpl, TPL_CALLBACK);
  // CallIndex is the length of the log when the notify started: CreateEvent and SignalEvent were
  // in it, so it is 2, the index the notify's first call then gets.
  EXPECT_EQ(Fw.Events().Dispatches().at(0).CallIndex, 2u);
  EXPECT_TRUE(Fw.CallLog().Calls()[1].Returned);
}

TEST_F(SimCallLog, FailCallHitsTheNthCallOfThatServiceOnly) {
  NotifyContext Nt = Named("nt");
  Fw.CallLog().FailCall(platform::Service::CreateEventEx, 2, EFI_OUT_OF_RESOURCES);
  // A made-up value that no event would have, so that it can be seen whether the call wrote to it.
  EFI_EVENT Event = reinterpret_cast<EFI_EVENT>(0x1234);
  EXPECT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, sim_test::RecordingNotify, &Nt,
                              &gEfiEventReadyToBootGuid, &Event),
            EFI_SUCCESS);
  EFI_EVENT Second = reinterpret_cast<EFI_EVENT>(0x1234);
  EXPECT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, sim_test::RecordingNotify, &Nt,
                              &gEfiEventReadyToBootGuid, &Second),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Second, reinterpret_cast<EFI_EVENT>(0x1234)) << "a failed call writes nothing";
  // Only the first call has made an event so far; the failed one left nothing behind.
  EXPECT_EQ(Fw.Events().All().size(), 1u);
  // The fault was for serial 2 alone, so the third call goes through.
  EXPECT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, sim_test::RecordingNotify, &Nt,
                              &gEfiEventReadyToBootGuid, &Second),
            EFI_SUCCESS);
  std::vector<sim::LoggedCall> Calls = Fw.CallLog().CallsOf("CreateEventEx");
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_FALSE(Calls[0].Injected);
  EXPECT_TRUE(Calls[1].Injected);
  // Serials count from 1 for each service, and failed calls count too.
  EXPECT_EQ(Calls[1].ServiceSerial, 2u);
  EXPECT_EQ(Calls[1].Status, EFI_OUT_OF_RESOURCES);
}

TEST_F(SimCallLog, FailedLocateProtocolClearsTheInterface) {
  Fw.Board().InstallAwaited();
  Fw.CallLog().FailCall(platform::Service::LocateProtocol, 1, EFI_NOT_FOUND);
  // Starts as a valid pointer, so the null expected below must have been written. LocateProtocol
  // clears its output even on an injected failure, whereas CreateEventEx above leaves it as it
  // was.
  void *Interface = &Journal;
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_NE(Interface, nullptr);
}

// A caller's GUID is read in place: one that is not aligned for its type is
// refused by every service that takes one, before the service reads it.
TEST_F(SimCallLog, MisalignedGuidsAreRefusedAndRecorded) {
  Fw.Board().InstallAwaited();
  // Storage is aligned to 8, so the address one byte in is sure to be misaligned; the extra byte
  // makes room for the shift.
  alignas(8) uint8_t Storage[sizeof(EFI_GUID) + 1];
  // The bytes are those of an installed protocol, so the address is the only reason to refuse
  // them.
  std::memcpy(Storage + 1, &gAwaitedProtocolGuid, sizeof(EFI_GUID));
  const EFI_GUID *Misaligned = reinterpret_cast<const EFI_GUID *>(Storage + 1);
  NotifyContext Context = Named("group");
  // A proper event, so that RegisterProtocolNotify has nothing but the GUID to object to.
  EFI_EVENT Event = MakeEvent(Context, TPL_CALLBACK);
  void *Interface = &Journal;
  void *Registration = nullptr;
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_HANDLE Handle = nullptr;
  // Service and Arg are the names expected in the error text, and Call makes one call with the
  // misaligned GUID as that argument.
  struct Case {
    const char *Service;
    const char *Arg;
    std::function<EFI_STATUS()> Call;
  } Cases[] = {
      {"LocateProtocol", "Protocol",
       [&] { return Bs->LocateProtocol(Misaligned, nullptr, &Interface); }},
      {"RegisterProtocolNotify", "Protocol",
       [&] { return Bs->RegisterProtocolNotify(Misaligned, Event, &Registration); }},
      {"InstallProtocolInterface", "Protocol",
       [&] {
         return Bs->InstallProtocolInterface(&Handle, Misaligned, EFI_NATIVE_INTERFACE, &Journal);
       }},
      {"CreateEventEx", "EventGroup",
       [&] {
         EFI_EVENT Made = nullptr;
         return Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, sim_test::RecordingNotify,
                                  &Context, Misaligned, &Made);
       }},
      {"GetVariable", "VendorGuid",
       [&] {
         return Rt->GetVariable(const_cast<CHAR16 *>(u"Setup"), Misaligned, &Attributes, &Size,
                                nullptr);
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Service);
    const size_t ErrorsBefore = Fw.Errors().size();
    EXPECT_EQ(C.Call(), EFI_INVALID_PARAMETER);
    ASSERT_EQ(Fw.Errors().size(), ErrorsBefore + 1);
    // The error names service, argument and address, so one line is enough to find the caller.
    EXPECT_EQ(Fw.Errors().back(), std::string(C.Service) + ": " + C.Arg + " at " +
                                      Hex(reinterpret_cast<uint64_t>(Misaligned)) +
                                      " is not 4-byte aligned");
    // A refused call is still logged, with the status it gave.
    EXPECT_EQ(Fw.CallLog().Calls().back().Service, C.Service);
    EXPECT_EQ(Fw.CallLog().Calls().back().Status, EFI_INVALID_PARAMETER);
  }
  // The refused calls must not have written to their outputs; both started as null.
  EXPECT_EQ(Registration, nullptr);
  EXPECT_EQ(Handle, nullptr);
  // The same GUID, aligned, is served.
  EXPECT_EQ(Bs->LocateProtocol(&gAwaitedProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
}

TEST_F(SimCallLog, FaultsReachEveryKindOfService) {
  Fw.Variables().Set(u"Setup", gSetupVariableGuid, {1, 2, 3});
  Fw.Board().InstallStatusCode();
  // Run gets the firmware as an argument and captures nothing, which lets it be a plain function
  // pointer.
  struct Case {
    platform::Service Service;
    EFI_STATUS (*Run)(sim::Firmware &);
  } Cases[] = {
      {platform::Service::AllocatePool,
       [](sim::Firmware &F) {
         void *Buffer = nullptr;
         return F.BootServices()->AllocatePool(EfiBootServicesData, 8, &Buffer);
       }},
      {platform::Service::GetVariable,
       [](sim::Firmware &F) {
         UINTN Size = 3;
         uint8_t Data[3];
         return F.RuntimeServices()->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size,
                                                 Data);
       }},
      {platform::Service::AddMemorySpace,
       [](sim::Firmware &F) {
         return F.DxeServices()->AddMemorySpace(EfiGcdMemoryTypeMemoryMappedIo, 0x1000, 0x1000, 0);
       }},
      {platform::Service::RegisterProtocolNotify,
       [](sim::Firmware &F) {
         EFI_EVENT Event = nullptr;
         // Each run makes its own event. CreateEvent is another service, so it doesn't use up the
         // fault set for RegisterProtocolNotify.
         F.BootServices()->CreateEvent(0, 0, nullptr, nullptr, &Event);
         void *Registration = nullptr;
         return F.BootServices()->RegisterProtocolNotify(&gAwaitedProtocolGuid, Event,
                                                         &Registration);
       }},
      {platform::Service::ReportStatusCode,
       [](sim::Firmware &F) {
         return F.Board().StatusCodeInterface()->ReportStatusCode(EFI_PROGRESS_CODE, 0x61008, 0,
                                                                  nullptr, nullptr);
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(platform::ServiceName(C.Service));
    // Serials run on over the life of the log, so the fault is aimed at the next call: a service
    // called twice so far gets it on serial 3.
    Fw.CallLog().FailCall(C.Service, Fw.CallLog().CallCount(C.Service) + 1, EFI_DEVICE_ERROR);
    EXPECT_EQ(C.Run(Fw), EFI_DEVICE_ERROR);
    // The same call goes through directly afterwards, so the fault was used up and left no state
    // that stands in the way.
    EXPECT_EQ(C.Run(Fw), EFI_SUCCESS);
  }
  // Each service ran twice, once failed and once served, so this count and the registrations and
  // status codes below must each be 1. A 2 would mean that an injected failure still did its work.
  EXPECT_EQ(Fw.Pool().LiveCount(), 1u) << "the failed allocation took nothing";
  EXPECT_EQ(Fw.Gcd().Find(0x1000)->GcdMemoryType, EfiGcdMemoryTypeMemoryMappedIo);
  EXPECT_EQ(Fw.Protocols().Registrations().size(), 1u);
  EXPECT_EQ(Fw.Board().StatusCodes().size(), 1u);
}

TEST_F(SimCallLog, FailCallsFromFailsEveryLaterCall) {
  // Opens an endless range: serial 1 succeeds, and 2, 3 and later ones fail until the faults are
  // cleared.
  Fw.CallLog().FailCallsFrom(platform::Service::CreateEvent, 2, EFI_OUT_OF_RESOURCES);
  EFI_EVENT Event = nullptr;
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_SUCCESS);
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_OUT_OF_RESOURCES);
  Fw.CallLog().ClearFaults();
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_SUCCESS);
}

TEST_F(SimCallLog, UnusedEntriesRecordUnexpectedServices) {
  // The entry is cast to the signature UEFI gives HandleProtocol, because the table doesn't
  // declare one for services the simulator leaves unused.
  auto HandleProtocol =
      reinterpret_cast<EFI_STATUS(EFIAPI *)(EFI_HANDLE, const EFI_GUID *, VOID **)>(
          Bs->HandleProtocol);
  void *Interface = nullptr;
  EXPECT_EQ(HandleProtocol(Fw.Protocols().ImageHandle(), &gPcdProtocolGuid, &Interface),
            EFI_UNSUPPORTED);
  auto GetTime = reinterpret_cast<EFI_STATUS(EFIAPI *)(VOID *, VOID *)>(Rt->GetTime);
  EXPECT_EQ(GetTime(nullptr, nullptr), EFI_UNSUPPORTED);
  // Unused services are logged like the others and also add an error each, so a driver that starts
  // to use one is noticed at once.
  EXPECT_EQ(Fw.CallLog().CallSequence(), (std::vector<std::string>{"HandleProtocol", "GetTime"}));
  ASSERT_EQ(Fw.Errors().size(), 2u);
  EXPECT_EQ(Fw.Errors()[0], "unexpected service HandleProtocol");
}

// The service list gives each table slot its enumerator and name, and the
// names parse back; an unused slot logs the service of that slot.
TEST_F(SimCallLog, ServiceListNamesEverySlot) {
  const std::pair<platform::ServiceTable, size_t> Tables[] = {
      {platform::ServiceTable::Boot, platform::BootServiceCount},
      {platform::ServiceTable::Runtime, platform::RuntimeServiceCount},
      {platform::ServiceTable::Dxe, platform::DxeServiceCount},
  };
  for (const auto &[Table, Count] : Tables) {
    for (size_t Slot = 0; Slot < Count; Slot++) {
      const platform::Service Id = platform::ServiceAt(Table, Slot);
      SCOPED_TRACE(platform::ServiceName(Id));
      EXPECT_EQ(platform::TableOf(Id), Table);
      EXPECT_EQ(platform::SlotOf(Id), Slot);
      // Starts as Unlisted, so the comparison below shows that FindService stored the service it
      // found.
      platform::Service Parsed = platform::Service::Unlisted;
      const std::string Name = platform::ServiceName(Id);
      ASSERT_TRUE(platform::FindService(Name.data(), Name.size(), &Parsed));
      EXPECT_EQ(Parsed, Id);
    }
  }
  // Unused slots, one per table, called through the table's raw entries.
  const std::pair<const void *, platform::Service> Unused[] = {
      {Bs, platform::Service::ConnectController},
      {Rt, platform::Service::QueryVariableInfo},
      {Fw.DxeServices(), platform::Service::GetIoSpaceMap},
  };
  for (const auto &[Table, Id] : Unused) {
    void *Entry = nullptr;
    // The entry's address is the table, plus its header, plus one pointer for each slot before it:
    // with a 24-byte header, slot 2 is at 24 + 2 * 8 = 40. The pointer is copied out with memcpy,
    // so no member name or type is needed.
    std::memcpy(&Entry,
                static_cast<const uint8_t *>(Table) + sizeof(EFI_TABLE_HEADER) +
                    platform::SlotOf(Id) * sizeof(void *),
                sizeof(Entry));
    // Called without arguments, whatever the service really takes, as these slots only have to
    // report themselves.
    reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Entry)();
    EXPECT_EQ(Fw.CallLog().Calls().back().Id, Id);
    EXPECT_EQ(Fw.CallLog().Calls().back().Service, platform::ServiceName(Id));
    EXPECT_EQ(Fw.Errors().back(), std::string("unexpected service ") + platform::ServiceName(Id));
  }
  platform::Service Parsed;
  for (const std::string Unknown :
       {"", "allocatepool", "AllocatePool ", "Function[0]", "?", "Allocate"}) {
    // Names must match whole and in the same case: a lower-case spelling, a trailing blank and a
    // mere beginning all fail. Both character widths are tried, as options come as char or as
    // UTF-16 text.
    EXPECT_FALSE(platform::FindService(Unknown.data(), Unknown.size(), &Parsed)) << Unknown;
    const std::u16string Wide(Unknown.begin(), Unknown.end());
    EXPECT_FALSE(platform::FindService(Wide.data(), Wide.size(), &Parsed)) << Unknown;
  }
  EXPECT_TRUE(platform::FindService(u"CreateEventEx", 13, &Parsed));
  EXPECT_EQ(Parsed, platform::Service::CreateEventEx);
  // The length passed decides, not the terminator: 10 units are "CreateEven", one short of the
  // full name.
  EXPECT_FALSE(platform::FindService(u"CreateEvent", 10, &Parsed)) << "a prefix";
}

TEST_F(SimCallLog, TablesCarryTheirSignaturesAndSizes) {
  EXPECT_EQ(St->Hdr.Signature, 0x5453595320494249ULL);
  EXPECT_EQ(Bs->Hdr.Signature, 0x56524553544F4F42ULL);
  EXPECT_EQ(Bs->Hdr.HeaderSize, sizeof(EFI_BOOT_SERVICES));
  EXPECT_EQ(Rt->Hdr.Signature, 0x56524553544E5552ULL);
  // Only shown to be filled in; the checksum isn't worked out again here.
  EXPECT_NE(Bs->Hdr.CRC32, 0u);
  EXPECT_NE(Fw.Protocols().ImageHandle(), nullptr);
  // A second image gets a handle of its own, with the name it was given, and the first one stays
  // as it is.
  EFI_HANDLE Other = Fw.Protocols().NewImageHandle("other image");
  EXPECT_NE(Other, Fw.Protocols().ImageHandle());
  EXPECT_EQ(Fw.Protocols().HandleName(Other), "other image");
}

TEST(SimActivation, NewestFirmwareIsActiveUntilDestroyed) {
  sim::Firmware Outer;
  EXPECT_EQ(sim::Firmware::Active(), &Outer);
  EXPECT_EQ(sim::ActivePool, &Outer.Pool());
  {
    sim::Firmware Inner;
    EXPECT_EQ(sim::Firmware::Active(), &Inner);
    void *Buffer = nullptr;
    // Goes through Outer's table on purpose, yet the block is counted in Inner's pool: the table
    // functions look up the active firmware and do not remember which one they came from.
    Outer.BootServices()->AllocatePool(EfiBootServicesData, 4, &Buffer);
    EXPECT_EQ(Inner.Pool().LiveCount(), 1u) << "every table reaches the active Firmware";
    // Freed while Inner is still the active firmware and its pool exists.
    Inner.BootServices()->FreePool(Buffer);
  }
  // Destroying Inner makes Outer active again, its pool included, so firmwares have to be nested
  // like scopes.
  EXPECT_EQ(sim::Firmware::Active(), &Outer);
  EXPECT_EQ(sim::ActivePool, &Outer.Pool());
}

// The call log on its own, as the table entries drive it.
sim::LoggedCall LogOne(sim::CallLog &Log, platform::Service Id, EFI_STATUS *FaultStatus = nullptr) {
  size_t Index = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  const bool Hit = Log.Begin(Id, platform::ServiceName(Id), {}, TPL_APPLICATION, &Index, &Status);
  Log.End(Index, Hit ? Status : EFI_SUCCESS);
  if (FaultStatus != nullptr) *FaultStatus = Hit ? Status : EFI_SUCCESS;
  return Log.Calls()[Index];
}

TEST(CallLogPart, TagsEachCallWithThePhaseBegunLast) {
  sim::CallLog Log;
  EXPECT_EQ(LogOne(Log, platform::Service::LocateProtocol).Phase, "") << "before any phase";
  Log.BeginPhase("entry");
  LogOne(Log, platform::Service::AllocatePool);
  LogOne(Log, platform::Service::FreePool);
  Log.BeginPhase("late install awaited"); // no call in it
  Log.BeginPhase("ready-to-boot");
  LogOne(Log, platform::Service::CloseEvent);
  Log.BeginPhase("entry"); // a name may come back: it is a new phase
  LogOne(Log, platform::Service::FreePool);

  std::vector<std::string> Tags;
  for (const sim::LoggedCall &Call : Log.Calls())
    Tags.push_back(Call.Phase);
  EXPECT_EQ(Tags, (std::vector<std::string>{"", "entry", "entry", "ready-to-boot", "entry"}));
  std::vector<std::pair<std::string, size_t>> Phases;
  for (const sim::PhaseRecord &Phase : Log.Phases())
    Phases.push_back({Phase.Name, Phase.Calls});
  // Each BeginPhase makes a record of its own, so "entry" is here twice, with 2 calls and 1. The
  // call made before any phase is in no record.
  EXPECT_EQ(Phases,
            (std::vector<std::pair<std::string, size_t>>{
                {"entry", 2}, {"late install awaited", 0}, {"ready-to-boot", 1}, {"entry", 1}}));
  EXPECT_EQ(Log.CurrentPhase(), "entry");
  std::vector<std::string> Entry;
  for (const sim::LoggedCall &Call : Log.CallsIn("entry"))
    Entry.push_back(Call.Service);
  // Asking by name joins both phases called "entry", which makes 2 + 1 = 3 calls.
  EXPECT_EQ(Entry, (std::vector<std::string>{"AllocatePool", "FreePool", "FreePool"}));
  EXPECT_TRUE(Log.CallsIn("late install awaited").empty());
}

TEST(CallLogPart, FaultsHitTheirSerialRangeOfOneServiceOnly) {
  sim::CallLog Log;
  // A single fault on AllocatePool and an open range on FreePool are active together, and each
  // counts only its own service. In the order below, AllocatePool fails on its 2nd call and
  // succeeds on its 3rd, while FreePool succeeds twice and fails from its 3rd on. CloseEvent is
  // untouched.
  Log.FailCall(platform::Service::AllocatePool, 2, EFI_OUT_OF_RESOURCES);
  Log.FailCallsFrom(platform::Service::FreePool, 3, EFI_INVALID_PARAMETER);
  struct Case {
    platform::Service Id;
    EFI_STATUS Expected;
  } Cases[] = {
      {platform::Service::AllocatePool, EFI_SUCCESS},
      {platform::Service::FreePool, EFI_SUCCESS},
      {platform::Service::AllocatePool, EFI_OUT_OF_RESOURCES},
      {platform::Service::FreePool, EFI_SUCCESS},
      {platform::Service::AllocatePool, EFI_SUCCESS},
      {platform::Service::FreePool, EFI_INVALID_PARAMETER},
      {platform::Service::FreePool, EFI_INVALID_PARAMETER},
      {platform::Service::CloseEvent, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EFI_STATUS Status = EFI_SUCCESS;
    const sim::LoggedCall Call = LogOne(Log, C.Id, &Status);
    SCOPED_TRACE(Call.Service + " #" + std::to_string(Call.ServiceSerial));
    EXPECT_EQ(Status, C.Expected);
    EXPECT_EQ(Call.Injected, C.Expected != EFI_SUCCESS);
  }
  // The two failed calls are counted as well, so the next FreePool has serial 5. It lies in the
  // failing range and succeeds only because the faults are cleared first.
  EXPECT_EQ(Log.CallCount(platform::Service::FreePool), 4u);
  Log.ClearFaults();
  EFI_STATUS Status = EFI_SUCCESS;
  LogOne(Log, platform::Service::FreePool, &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
}

// Through the tables: a call made by a notify, and the dispatch itself, carry
// the phase the host had begun when the notify ran.
TEST_F(SimCallLog, NotifiesAndTheirCallsCarryTheHostPhase) {
  NotifyContext Cb = Named("cb");
  Cb.Action = [](NotifyContext *, EFI_EVENT Event) {
    sim::Firmware::Active()->BootServices()->CloseEvent(Event);
  };
  Fw.CallLog().BeginPhase("entry");
  // Created in "entry" but notified in the next phase, so the tags below can tell when a call was
  // made from when its event was created.
  EFI_EVENT Event = MakeGroupEvent(Cb, TPL_CALLBACK, gEfiEventReadyToBootGuid);
  Fw.CallLog().BeginPhase("signal ready-to-boot");
  Fw.Events().SignalReadyToBoot(); // a host call: not logged, but its notify's calls are
  ASSERT_EQ(Fw.CallLog().CallSequence(), (std::vector<std::string>{"CreateEventEx", "CloseEvent"}));
  EXPECT_EQ(Fw.CallLog().Calls()[0].Phase, "entry");
  EXPECT_EQ(Fw.CallLog().Calls()[1].Phase, "signal ready-to-boot");
  ASSERT_EQ(Fw.Events().Dispatches().size(), 1u);
  EXPECT_EQ(Fw.Events().Dispatches()[0].Event, Event);
  EXPECT_EQ(Fw.Events().Dispatches()[0].Phase, "signal ready-to-boot");
}

} // namespace

// The watch a fault handler reads: the phase and the open calls, from the
// table entries, with their callers; a name longer than its field is cut
// and still ends.
struct WatchSeen {
  std::string Phase;
  unsigned Depth;
  std::string Innermost;
  bool CallerNoted;
};
// File-wide, like the list below it, because the notify captures nothing and can reach only such
// variables. Both outlive a test, so the test resets them before use.
sim::CallWatch TestWatch;
std::vector<WatchSeen> SeenInNotify;

TEST_F(SimCallLog, TheWatchFollowsPhasesAndOpenCalls) {
  TestWatch = {};
  SeenInNotify.clear();
  Fw.CallLog().BeginPhase("entry");
  // Set after the phase has begun, so SetWatch has to copy the current phase instead of waiting
  // for the next one.
  Fw.CallLog().SetWatch(&TestWatch);
  EXPECT_STREQ(TestWatch.Phase, "entry") << "the phase already begun";
  NotifyContext Cb = Named("cb");
  Cb.Action = [](NotifyContext *, EFI_EVENT) {
    // Depth counts the open calls, so the innermost is at Depth - 1. The notify runs inside
    // SignalEvent, which keeps Depth at 1 or more here.
    const sim::CallWatch::OpenCall &Top = TestWatch.Open[TestWatch.Depth - 1];
    // Stored as copies, since the watch moves on once SignalEvent returns.
    SeenInNotify.push_back({TestWatch.Phase, TestWatch.Depth, Top.Service, Top.Caller != 0});
  };
  EFI_EVENT Event = MakeEvent(Cb, TPL_CALLBACK);
  Fw.CallLog().BeginPhase(std::string(200, 'p'));
  Bs->SignalEvent(Event);
  ASSERT_EQ(SeenInNotify.size(), 1u);
  // The name of 200 characters is cut to NameSize - 1, which leaves the last place for the
  // terminator.
  EXPECT_EQ(SeenInNotify[0].Phase, std::string(sim::CallWatch::NameSize - 1, 'p'));
  EXPECT_EQ(SeenInNotify[0].Depth, 1u) << "SignalEvent runs the notify";
  EXPECT_EQ(SeenInNotify[0].Innermost, "SignalEvent");
  EXPECT_TRUE(SeenInNotify[0].CallerNoted);
  EXPECT_EQ(TestWatch.Depth, 0u) << "every call returned";
  // Detached before the test ends, so the log keeps no pointer to the watch; a later phase must
  // leave its text alone.
  Fw.CallLog().SetWatch(nullptr);
  Fw.CallLog().BeginPhase("after");
  EXPECT_NE(std::string(TestWatch.Phase), "after") << "a watch let go is no longer written";
}
