// TPLs and events: the current TPL, every event created with its notify
// function, event groups, and the queues of signalled notifies, run as the
// firmware runs them: at their event's TPL, whenever the current TPL drops
// below it. Errors go to the owning firmware, dispatches are tagged with the
// phase of its call log.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

class Firmware;

constexpr uint32_t EVT_TIMER = 0x80000000;
constexpr uint32_t EVT_RUNTIME = 0x40000000;
constexpr uint32_t EVT_NOTIFY_WAIT = 0x00000100;
constexpr uint32_t EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201;
constexpr uint32_t EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

struct EventState {
  EFI_EVENT Handle = nullptr; // what CreateEvent(Ex) gave the caller
  uint64_t Serial = 0;        // 1 for the first event created
  std::string CreatedBy;      // "CreateEvent" or "CreateEventEx"
  uint32_t Type = 0;
  EFI_TPL Tpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  void *Context = nullptr;
  bool HasGroup = false;
  EFI_GUID Group = {};
  bool Closed = false;
  bool Pending = false;  // notify queued, not yet run
  uint64_t Signals = 0;  // times signalled while open
  uint64_t Notifies = 0; // notify functions dispatched
};

struct NotifyDispatch {
  EFI_EVENT Event = nullptr;
  EFI_TPL Tpl = 0;
  size_t CallIndex = 0; // size of the call log when the notify started
  std::string Phase;    // the boot phase it ran in
};

class Events {
public:
  explicit Events(Firmware &Owner) : Owner_(Owner) {}
  Events(const Events &) = delete;
  Events &operator=(const Events &) = delete;

  EFI_TPL CurrentTpl() const { return Tpl_; }
  std::vector<const EventState *> All() const; // all, closed ones included
  std::vector<const EventState *> Open() const;
  const EventState *Find(EFI_EVENT Event) const;                        // null when never created
  std::vector<const EventState *> OfGroup(const EFI_GUID &Group) const; // open ones
  const std::vector<NotifyDispatch> &Dispatches() const { return Dispatches_; }
  // Signals an event as SignalEvent does (a group event signals its group).
  NODISCARD EFI_STATUS Signal(EFI_EVENT Event);
  void SignalGroup(const EFI_GUID &Group);
  void SignalReadyToBoot() { SignalGroup(gEfiEventReadyToBootGuid); }

private:
  friend class Firmware;
  friend class ProtocolDatabase;
  friend struct FirmwareThunks;

  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  NODISCARD EFI_STATUS CreateEventCore(const char *Service, uint32_t Type, EFI_TPL Tpl,
                                       EFI_EVENT_NOTIFY Notify, const void *Context,
                                       const EFI_GUID *Group, EFI_EVENT *Event);
  NODISCARD EFI_STATUS SignalEventCore(EFI_EVENT Event);
  NODISCARD EFI_STATUS CloseEventCore(EFI_EVENT Event); // the event only
  EventState *OpenEvent(EFI_EVENT Event);
  void QueueNotify(EventState &Event);
  void SignalOne(EventState &Event);
  void SignalWithGroup(EventState &Event); // the whole group for a group event
  void DispatchAbove(EFI_TPL Level);

  Firmware &Owner_;
  EFI_TPL Tpl_ = TPL_APPLICATION;
  std::vector<std::unique_ptr<EventState>> EventObjects_;
  std::map<const void *, EventState *> EventIndex_;
  std::deque<EventState *> PendingQueues_[TPL_HIGH_LEVEL + 1];
  std::vector<NotifyDispatch> Dispatches_;
};

} // namespace sim
