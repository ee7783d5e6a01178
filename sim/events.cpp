// TPLs, events, event groups and the dispatch of notify functions.
#include <algorithm>
#include <sstream>

#include "sim/events.h"

#include "sim/firmware.h"
#include "sim/firmware_thunks.h"

namespace sim {

namespace {

// CreateEventCore refuses a Type with any bit outside this mask.
constexpr uint32_t KnownEventTypeBits = EVT_TIMER | EVT_RUNTIME | 0x20000000u | EVT_NOTIFY_WAIT |
                                        EVT_NOTIFY_SIGNAL | 0x00000001u | 0x00000002u;

std::string PointerText(const void *Pointer) {
  std::ostringstream Text;
  Text << Pointer;
  return Text.str();
}

} // namespace

// ---- TPL ----

EFI_TPL Events::RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl_;
  // Both refusals are recorded and leave the TPL as it was, so the caller gets the current TPL
  // back either way. Raising to the same level is allowed.
  if (NewTpl > TPL_HIGH_LEVEL) {
    Owner_.RecordError("RaiseTPL to " + std::to_string(NewTpl) + ", above TPL_HIGH_LEVEL");
    return Old;
  }
  if (NewTpl < Old) {
    Owner_.RecordError("RaiseTPL to " + std::to_string(NewTpl) + " below the current TPL " +
                       std::to_string(Old));
    return Old;
  }
  Tpl_ = NewTpl;
  return Old;
}

void Events::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl_) {
    Owner_.RecordError("RestoreTPL to " + std::to_string(OldTpl) + " above the current TPL " +
                       std::to_string(Tpl_));
    return;
  }
  // The TPL is not lowered first: the notifies held back between OldTpl and the current TPL run on
  // the way down. Going from 16 to 4 with notifies pending at 8 runs them at 8 and ends at 4.
  DispatchAbove(OldTpl);
}

// Runs every pending notify whose TPL is above Level, highest TPL first and
// in signal order within a TPL, each with the current TPL raised to its own;
// leaves the current TPL at Level.
void Events::DispatchAbove(EFI_TPL Level) {
  for (;;) {
    // The search starts again from the top on each pass, because the notify just run may have
    // queued another at a higher TPL. With Level 4 and notifies pending at 8 and 16, the one at 16
    // runs first.
    EFI_TPL Tpl = TPL_HIGH_LEVEL;
    while (Tpl > Level && PendingQueues_[Tpl].empty())
      Tpl--;
    if (Tpl <= Level) break;
    EventState *Event = PendingQueues_[Tpl].front();
    PendingQueues_[Tpl].pop_front();
    // Cleared before the notify runs, so that a notify signalling its own event queues it again;
    // that run comes after the present one returns.
    Event->Pending = false;
    // A refused notify is already off its queue, so it is dropped without being counted or logged
    // as a dispatch.
    if (Owner_.RefuseUnloadedNotify(*Event)) continue;
    Tpl_ = Tpl;
    Event->Notifies++;
    // The size of the log before the notify runs is the index that the first call made by the
    // notify will get.
    Dispatches_.push_back(NotifyDispatch{Event->Handle, Tpl, Owner_.CallLog().Calls().size(),
                                         Owner_.CallLog().CurrentPhase()});
    Event->Notify(Event->Handle, Event->Context);
    // A notify that raises the TPL must restore it before returning. The mismatch is recorded and
    // the level put back.
    if (Tpl_ != Tpl) {
      Owner_.RecordError("notify function of event " + PointerText(Event->Handle) +
                         " returned at TPL " + std::to_string(Tpl_) + " instead of " +
                         std::to_string(Tpl));
      Tpl_ = Tpl;
    }
  }
  Tpl_ = Level;
}

// ---- Events ----

EventState *Events::OpenEvent(EFI_EVENT Event) {
  auto Found = EventIndex_.find(Event);
  // A closed event still has its entry in the index, so the Closed flag must be tested as well.
  if (Found == EventIndex_.end() || Found->second->Closed) return nullptr;
  return Found->second;
}

EFI_STATUS Events::CreateEventCore(const char *Service, uint32_t Type, EFI_TPL Tpl,
                                   EFI_EVENT_NOTIFY Notify, const void *Context,
                                   const EFI_GUID *Group, EFI_EVENT *Event) {
  // Every check comes before the record is made, so a refused call leaves no event behind and does
  // not write *Event.
  if (Event == nullptr) return EFI_INVALID_PARAMETER;
  if ((Type & ~KnownEventTypeBits) != 0) return EFI_INVALID_PARAMETER;
  bool Signal = (Type & EVT_NOTIFY_SIGNAL) != 0;
  bool Wait = (Type & EVT_NOTIFY_WAIT) != 0;
  if (Signal && Wait) return EFI_INVALID_PARAMETER;
  if (Group != nullptr &&
      (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER; // those types name their own group
  }
  // The TPL is checked only for events with a notify type, and must lie strictly between the two
  // limits: 8 and 16 pass, 4 and 31 are refused. An event of neither type is not queued by
  // SignalOne, so its TPL never selects a queue.
  if (Signal || Wait) {
    if (Notify == nullptr) return EFI_INVALID_PARAMETER;
    if (Tpl <= TPL_APPLICATION || Tpl >= TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  }
  // The record's own address serves as the event handle. Held by unique_ptr, it stays in place
  // while EventObjects_ grows, and the index and the pending queues rely on that.
  auto Record = std::make_unique<EventState>();
  Record->Handle = Record.get();
  Record->Serial = EventObjects_.size() + 1;
  Record->CreatedBy = Service;
  Record->Type = Type;
  Record->Tpl = Tpl;
  Record->Notify = Notify;
  Record->Context = const_cast<void *>(Context);
  if (Group != nullptr) {
    Record->HasGroup = true;
    Record->Group = *Group;
  }
  EventIndex_[Record.get()] = Record.get();
  *Event = Record->Handle;
  // Moves the record away, so the index entry and *Event have to be set before this line.
  EventObjects_.push_back(std::move(Record));
  return EFI_SUCCESS;
}

void Events::QueueNotify(EventState &Event) {
  if (Event.Pending) return; // a pending notify runs once however often it is signalled
  Event.Pending = true;
  PendingQueues_[Event.Tpl].push_back(&Event);
}

void Events::SignalOne(EventState &Event) {
  // Counts each signal, even one that queues nothing: three signals before a dispatch give Signals
  // 3 and a single notify.
  Event.Signals++;
  if ((Event.Type & EVT_NOTIFY_SIGNAL) != 0) QueueNotify(Event);
}

void Events::SignalWithGroup(EventState &Event) {
  if (!Event.HasGroup) {
    SignalOne(Event);
    return;
  }
  EFI_GUID Group = Event.Group;
  // The event itself is among the members found here. SignalOne only queues, so no notify can
  // create events and disturb this loop, and members of equal TPL run in order of creation.
  for (auto &Other : EventObjects_) {
    if (!Other->Closed && Other->HasGroup && SameGuid(Other->Group, Group)) SignalOne(*Other);
  }
}

EFI_STATUS Events::SignalEventCore(EFI_EVENT Event) {
  EventState *Record = OpenEvent(Event);
  if (Record == nullptr) {
    Owner_.RecordError("SignalEvent of an unknown or closed event " + PointerText(Event));
    return EFI_INVALID_PARAMETER;
  }
  SignalWithGroup(*Record);
  // Notifies above the current TPL run before SignalEvent returns; those at or below it stay
  // queued until the TPL drops. Signalling an event of TPL 8 while at 8 therefore runs nothing
  // yet.
  DispatchAbove(Tpl_);
  return EFI_SUCCESS;
}

EFI_STATUS Events::CloseEventCore(EFI_EVENT Event) {
  EventState *Record = OpenEvent(Event);
  if (Record == nullptr) {
    Owner_.RecordError("CloseEvent of an unknown or closed event " + PointerText(Event));
    return EFI_INVALID_PARAMETER;
  }
  // A pending notify is withdrawn, so that closing an event after signalling it keeps the notify
  // from running.
  if (Record->Pending) {
    auto &Queue = PendingQueues_[Record->Tpl];
    Queue.erase(std::remove(Queue.begin(), Queue.end(), Record), Queue.end());
    Record->Pending = false;
  }
  // The record is kept and only marked, so its address stays valid for a notify that closes its
  // own event, and Find and All can still report it.
  Record->Closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CloseEventCore(EFI_EVENT Event) {
  EFI_STATUS Status = Events_.CloseEventCore(Event);
  if (EFI_ERROR(Status)) return Status;
  // Done only once the event is really closed; a refused close leaves the protocol registrations
  // alone.
  Protocols_.RemoveRegistrationsOf(Event);
  return EFI_SUCCESS;
}

// ---- Host side ----

std::vector<const EventState *> Events::All() const {
  std::vector<const EventState *> All;
  for (auto &Record : EventObjects_)
    All.push_back(Record.get());
  return All;
}

std::vector<const EventState *> Events::Open() const {
  std::vector<const EventState *> Open;
  for (auto &Record : EventObjects_) {
    if (!Record->Closed) Open.push_back(Record.get());
  }
  return Open;
}

const EventState *Events::Find(EFI_EVENT Event) const {
  // Finds closed events too, unlike OpenEvent, and gives null for a handle it does not know.
  auto Found = EventIndex_.find(Event);
  return Found == EventIndex_.end() ? nullptr : Found->second;
}

std::vector<const EventState *> Events::OfGroup(const EFI_GUID &Group) const {
  std::vector<const EventState *> Members;
  for (auto &Record : EventObjects_) {
    if (!Record->Closed && Record->HasGroup && SameGuid(Record->Group, Group)) {
      Members.push_back(Record.get());
    }
  }
  return Members;
}

EFI_STATUS Events::Signal(EFI_EVENT Event) {
  return SignalEventCore(Event);
}

void Events::SignalGroup(const EFI_GUID &Group) {
  for (auto &Record : EventObjects_) {
    if (!Record->Closed && Record->HasGroup && SameGuid(Record->Group, Group)) SignalOne(*Record);
  }
  // Dispatches once, after the whole group is queued, so that TPL order holds across all its
  // members.
  DispatchAbove(Tpl_);
}

// ---- Table entries ----

EFI_TPL EFIAPI FirmwareThunks::RaiseTPL(EFI_TPL NewTpl) {
  Call C(Service::RaiseTPL, {ValueArg(NewTpl)});
  // An injected fault has no status to return here: the caller gets the unchanged current TPL.
  if (C.Injected()) return C.Return(C.F.Events_.Tpl_);
  return C.Return(C.F.Events_.RaiseTpl(NewTpl));
}

VOID EFIAPI FirmwareThunks::RestoreTPL(EFI_TPL OldTpl) {
  Call C(Service::RestoreTPL, {ValueArg(OldTpl)});
  // An injected failure skips the restore altogether, so the TPL stays raised and pending notifies
  // keep waiting.
  if (!C.Injected()) C.F.Events_.RestoreTpl(OldTpl);
  (VOID) C.Return(0); // the service returns nothing; the log records 0
}

EFI_STATUS EFIAPI FirmwareThunks::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl,
                                              EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                              EFI_EVENT *Event) {
  Call C(Service::CreateEvent, {ValueArg(Type), ValueArg(NotifyTpl),
                                PointerArg(reinterpret_cast<const void *>(NotifyFunction)),
                                PointerArg(NotifyContext), PointerArg(Event)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  EFI_STATUS Status = C.F.Events_.CreateEventCore("CreateEvent", Type, NotifyTpl, NotifyFunction,
                                                  NotifyContext, nullptr, Event);
  // *Event may be read only on success, which also means that Event was not null.
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Event));
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                                EFI_EVENT_NOTIFY NotifyFunction,
                                                const VOID *NotifyContext,
                                                const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  Call C(Service::CreateEventEx,
         {ValueArg(Type), ValueArg(NotifyTpl),
          PointerArg(reinterpret_cast<const void *>(NotifyFunction)), PointerArg(NotifyContext),
          PointerArg(EventGroup), PointerArg(Event)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // Differs from CreateEvent only in the group it passes on; a null EventGroup gives an event
  // without one.
  EFI_STATUS Status = C.F.Events_.CreateEventCore("CreateEventEx", Type, NotifyTpl, NotifyFunction,
                                                  NotifyContext, EventGroup, Event);
  if (!EFI_ERROR(Status)) C.Output(reinterpret_cast<uint64_t>(*Event));
  return C.Return(Status);
}

EFI_STATUS EFIAPI FirmwareThunks::SignalEvent(EFI_EVENT Event) {
  Call C(Service::SignalEvent, {PointerArg(Event)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // The notifies run inside this call, so the services they call are logged between its beginning
  // and its end.
  return C.Return(C.F.Events_.SignalEventCore(Event));
}

EFI_STATUS EFIAPI FirmwareThunks::CloseEvent(EFI_EVENT Event) {
  Call C(Service::CloseEvent, {PointerArg(Event)});
  if (C.Injected()) return C.Return(C.FaultStatus());
  // Goes through Firmware rather than Events_ directly, so that protocol registrations tied to the
  // event go with it.
  return C.Return(C.F.CloseEventCore(Event));
}

} // namespace sim
