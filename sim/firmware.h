// The host firmware simulator: the UEFI system table with boot, runtime and
// DXE services, a protocol database, events and TPLs, variables, the GCD map,
// and producers of the platform protocols that the driver reaches. The driver
// (host build or loaded PE image) calls in through the tables; every table
// entry forwards to the one active Firmware.
//
// Host calls (the public methods below) are not logged; every call through a
// table is. Notifications run as the firmware runs them: at their event's TPL,
// whenever the current TPL drops below it, also from inside host calls that
// install protocols or signal events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/firmware_services.h"
#include "sim/call_log.h"
#include "sim/gcd.h"
#include "sim/guid_text.h"
#include "sim/pool.h"
#include "sim/services.h"
#include "sim/variable_store.h"

namespace sim {

constexpr uint32_t EVT_TIMER = 0x80000000;
constexpr uint32_t EVT_RUNTIME = 0x40000000;
constexpr uint32_t EVT_NOTIFY_WAIT = 0x00000100;
constexpr uint32_t EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201;
constexpr uint32_t EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

// What the controller-list producer puts in the interface block before the
// driver writes it: bytes 0..7 and 9..15 hold 0xC0 | offset, the count and
// the list pointer hold garbage.
constexpr uint8_t ControllerListPatternBase = 0xC0;
constexpr uint8_t ControllerListGarbageCount = 0xEE;
constexpr uint64_t ControllerListGarbagePointer = 0xBAADF00DBAADF00DULL;

enum class DxeServicesEntry {
  Present,     // the configuration table holds the DXE services table
  Absent,      // no entry with gEfiDxeServicesTableGuid
  NullPointer, // the entry is there, with a null table pointer
};

struct FirmwareOptions {
  DxeServicesEntry DxeServices = DxeServicesEntry::Present;
  // The architectural protocols whose absence the services show, installed
  // as the firmware starts. Without the variable one GetVariable and
  // SetVariable give EFI_NOT_AVAILABLE_YET; without the CPU one so does
  // SetMemorySpaceAttributes with a cache attribute.
  bool VariableArch = true;
  bool CpuArch = true;
};

struct EventRecord {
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

struct RegistrationRecord {
  void *Key = nullptr; // the registration that RegisterProtocolNotify gave
  uint64_t Serial = 0;
  EFI_GUID Protocol = {};
  EFI_EVENT Event = nullptr;
  bool Removed = false;  // its event was closed
  uint64_t Signals = 0;  // installations that signalled it
  uint64_t Position = 0; // install serial of the last instance it yielded
};

struct ProtocolRecord {
  EFI_HANDLE Handle = nullptr;
  EFI_GUID Protocol = {};
  void *Interface = nullptr;
  uint64_t Serial = 0;   // install order over all protocols, from 1
  bool Installed = true; // false once uninstalled
};

struct HandleRecord {
  EFI_HANDLE Handle = nullptr;
  std::string Name;
  bool IsImage = false;
  bool Live = true; // a non-image handle dies with its last protocol
};

struct DispatchRecord {
  EFI_EVENT Event = nullptr;
  EFI_TPL Tpl = 0;
  size_t CallIndex = 0; // size of the call log when the notify started
  std::string Phase;    // the boot phase it ran in
};

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  uint32_t Instance = 0;
  bool HasCallerId = false;
  EFI_GUID CallerId = {};
  uint64_t DataPointer = 0;
  std::vector<uint8_t> Data; // the whole EFI_STATUS_CODE_DATA block, header included
};

struct DisablePortsRecord {
  uint64_t This = 0;
  uint64_t Reserved = 0;
  uint32_t MaskA = 0;
  uint32_t MaskB = 0;
};

struct AdoptedController {
  uint64_t Address = 0; // the record's pool block
  uint8_t Kind = 0;
  std::vector<uint8_t> Unwritten; // bytes 1..7
  uint64_t Reserved = 0;
  uint64_t DevicePathAddress = 0;
  std::vector<uint8_t> DevicePath; // up to and including the end node
  bool DevicePathValid = false;    // a live pool block holding a terminated path
};

struct AdoptedControllerList {
  bool Ok = false; // count, list and every record readable
  uint8_t Count = 0;
  uint64_t ListAddress = 0;
  std::vector<AdoptedController> Records;
  std::vector<std::string> Problems; // what was not as the producer expects
};

struct FirmwareThunks;

class Firmware {
public:
  explicit Firmware(const FirmwareOptions &Options = FirmwareOptions());
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  // The one Firmware that the table entries reach. A new Firmware activates
  // itself; its destruction reactivates the one that was active before it.
  static Firmware *Active();
  void Activate();

  // Tables.
  EFI_SYSTEM_TABLE *SystemTable() { return &System_; }
  EFI_BOOT_SERVICES *BootServices() { return &Boot_; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &Runtime_; }
  EFI_DXE_SERVICES *DxeServices() { return &Dxe_; }
  void SetDxeServicesEntry(DxeServicesEntry Entry);
  void AddConfigurationTable(const EFI_GUID &Guid, void *Table);

  // Handles.
  EFI_HANDLE ImageHandle() const { return ImageHandle_; }
  EFI_HANDLE NewImageHandle(const std::string &Name);
  std::string HandleName(EFI_HANDLE Handle) const; // "" for an unknown handle
  std::vector<HandleRecord> Handles() const;

  // Boot services pool.
  sim::Pool &Pool() { return Pool_; }
  const sim::Pool &Pool() const { return Pool_; }

  // TPL and events.
  EFI_TPL CurrentTpl() const { return Tpl_; }
  std::vector<const EventRecord *> Events() const; // all, closed ones included
  std::vector<const EventRecord *> OpenEvents() const;
  const EventRecord *FindEvent(EFI_EVENT Event) const; // null when never created
  std::vector<const EventRecord *> EventsOfGroup(const EFI_GUID &Group) const; // open ones
  const std::vector<DispatchRecord> &Dispatches() const { return Dispatches_; }
  // Signals an event as SignalEvent does (a group event signals its group).
  EFI_STATUS SignalEventFromHost(EFI_EVENT Event);
  void SignalEventGroup(const EFI_GUID &Group);
  void SignalReadyToBoot() { SignalEventGroup(gEfiEventReadyToBootGuid); }

  // Protocol database. Host installs signal registrations like any other.
  EFI_HANDLE InstallProtocol(const EFI_GUID &Protocol, void *Interface,
                             EFI_HANDLE Handle = nullptr); // null on failure
  EFI_STATUS UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol, void *Interface);
  std::vector<const ProtocolRecord *> Protocols() const;         // installed ones
  void *FindProtocol(const EFI_GUID &Protocol) const;            // first instance or null
  std::vector<const RegistrationRecord *> Registrations() const; // removed ones included
  std::vector<const RegistrationRecord *> RegistrationsFor(const EFI_GUID &Protocol) const;

  // Variables, as the host sets and reads them.
  VariableStore &Variables() { return Variables_; }
  const VariableStore &Variables() const { return Variables_; }

  // GCD memory-space map; GcdMap has the presets and readers.
  GcdMap &Gcd() { return Gcd_; }
  const GcdMap &Gcd() const { return Gcd_; }

  // PCD protocol: GetPtr(1) gives the board name; no name is set at first.
  EFI_HANDLE InstallPcd();
  void SetBoardName(const std::u16string &Name);
  void SetBoardNameNull();
  PCD_PROTOCOL *PcdInterface() { return &Pcd_; }

  // Status code protocol.
  EFI_HANDLE InstallStatusCode();
  void SetStatusCodeResult(EFI_STATUS Status) { StatusCodeResult_ = Status; }
  const std::vector<StatusCodeRecord> &StatusCodes() const { return StatusCodes_; }
  EFI_STATUS_CODE_PROTOCOL *StatusCodeInterface() { return &StatusCode_; }

  // Port-disable protocol: each install makes a new instance on a new handle.
  EFI_HANDLE InstallPortDisable();
  void SetDisablePortsResult(EFI_STATUS Status) { DisablePortsResult_ = Status; }
  // Run inside each DisablePorts call, as a platform that acts there would.
  void SetDisablePortsAction(void (*Action)(Firmware &Fw)) { DisablePortsAction_ = Action; }
  const std::vector<DisablePortsRecord> &DisablePortsCalls() const { return DisablePorts_; }
  PORT_DISABLE_PROTOCOL *PortDisableInterface(size_t Index = 0); // null when not installed

  // Controller-list protocol: each install makes a new block on a new handle.
  EFI_HANDLE InstallControllerList();
  CONTROLLER_LIST_PROTOCOL *ControllerListInterface(size_t Index = 0); // null when none
  std::vector<uint8_t> ControllerListBytes(size_t Index = 0) const;    // the 24 bytes
  bool ControllerListUntouched(size_t Index = 0) const; // bytes 0..7, 9..15 as installed
  bool ControllerListWritten(size_t Index = 0) const;   // count or list no longer garbage
  // Takes ownership of the list, its records and their device paths (they no
  // longer count as pool leaks) and decodes them. Adopting twice gives the
  // same decode again without taking anything more.
  AdoptedControllerList AdoptControllerList(size_t Index = 0);

  // Dummy interfaces, each install on a new handle.
  EFI_HANDLE InstallAwaited();
  EFI_HANDLE InstallPciIo();
  EFI_HANDLE InstallVariableArch();
  EFI_HANDLE InstallCpuArch();
  bool HasProtocol(const EFI_GUID &Protocol) const; // an instance is installed
  void *NewDummyInterface(); // one more interface block for a PCI I/O instance, say

  // Call log, boot phases and fault injection.
  sim::CallLog &CallLog() { return Log_; }
  const sim::CallLog &CallLog() const { return Log_; }

  // Image unload (image_unload.cpp): the image at [Base, Base + Size) is gone.
  // Its open events stay in the records, but a notify function inside it is
  // never called again (each attempt is a simulator error), and a protocol
  // whose interface lies inside it is taken out of the database.
  struct UnloadedImage {
    EFI_HANDLE Handle = nullptr;
    uint64_t Base = 0;
    uint64_t Size = 0;
    std::string Name;
  };
  void UnloadImage(EFI_HANDLE Handle, const void *Base, size_t Size, const std::string &Name);
  const UnloadedImage *UnloadedImageAt(const void *Address) const; // null when none holds it
  const std::vector<UnloadedImage> &UnloadedImages() const { return Unloaded_; }

  // Errors seen: bad frees (from the pool), unexpected services, misuse of
  // events and TPLs. Errors() joins the firmware's and the pool's.
  std::vector<std::string> Errors() const;
  const std::vector<std::string> &FirmwareErrors() const { return Errors_; }
  void RecordError(const std::string &Message) { Errors_.push_back(Message); }

private:
  friend struct FirmwareThunks;
  struct HandleObject {
    HandleRecord Record;
  };
  struct PortDisableObject {
    PORT_DISABLE_PROTOCOL Interface;
  };
  struct ControllerListObject {
    CONTROLLER_LIST_PROTOCOL Interface;
    bool Adopted = false;
    AdoptedControllerList Decoded;
  };
  struct DummyObject {
    uint64_t Word = 0;
  };

  void BuildTables();
  void RebuildConfigurationTable();

  // Logs a table call and checks its TPL rule; returns true when a fault
  // hits the call, with its status.
  bool BeginCall(sim::Service Id, const char *Name, std::vector<CallArg> Args, size_t *Index,
                 EFI_STATUS *FaultStatus);

  // Handles.
  EFI_HANDLE NewHandle(const std::string &Name, bool IsImage);
  HandleObject *FindHandle(EFI_HANDLE Handle);
  const HandleObject *FindHandle(EFI_HANDLE Handle) const;

  // Events and TPL (events.cpp).
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  EFI_STATUS CreateEventCore(const char *Service, uint32_t Type, EFI_TPL Tpl,
                             EFI_EVENT_NOTIFY Notify, const void *Context, const EFI_GUID *Group,
                             EFI_EVENT *Event);
  EFI_STATUS SignalEventCore(EFI_EVENT Event);
  EFI_STATUS CloseEventCore(EFI_EVENT Event);
  EventRecord *OpenEvent(EFI_EVENT Event);
  void QueueNotify(EventRecord &Event);
  void SignalOne(EventRecord &Event);
  void SignalWithGroup(EventRecord &Event); // the whole group for a group event
  void DispatchAbove(EFI_TPL Level);
  bool RefuseUnloadedNotify(const EventRecord &Event); // true: it lies in an unloaded image

  // Protocols (protocols.cpp).
  EFI_STATUS InstallCore(EFI_HANDLE *Handle, const EFI_GUID *Protocol, uint32_t InterfaceType,
                         void *Interface);
  EFI_STATUS UninstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface);
  void SignalRegistrations(const EFI_GUID &Protocol); // each live registration for it
  // (protocol_installs.cpp)
  EFI_STATUS ReinstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *OldInterface,
                           void *NewInterface);
  EFI_STATUS InstallMultipleCore(EFI_HANDLE *Handle,
                                 const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs);
  EFI_STATUS RegisterNotifyCore(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration);
  EFI_STATUS LocateCore(const EFI_GUID *Protocol, void *Registration, void **Interface);
  ProtocolRecord *FindInstance(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  EFI_HANDLE InstallFromHost(const EFI_GUID &Protocol, void *Interface, const std::string &Name);

  // Producers (producers.cpp).
  size_t LiveBlockSize(const void *Address) const; // 0 when not a live pool block
  void DecodeControllerList(const CONTROLLER_LIST_PROTOCOL &Block, AdoptedControllerList &Result);

  FirmwareOptions Options_;
  Firmware *Previous_ = nullptr;
  sim::Pool *PreviousPool_ = nullptr;

  EFI_SYSTEM_TABLE System_;
  EFI_BOOT_SERVICES Boot_;
  EFI_RUNTIME_SERVICES Runtime_;
  EFI_DXE_SERVICES Dxe_;
  std::vector<EFI_CONFIGURATION_TABLE> Configuration_;
  std::vector<EFI_CONFIGURATION_TABLE> ExtraConfiguration_;
  std::u16string Vendor_;

  sim::Pool Pool_;
  GcdMap Gcd_;

  std::vector<std::unique_ptr<HandleObject>> HandleObjects_;
  std::map<const void *, HandleObject *> HandleIndex_;
  EFI_HANDLE ImageHandle_ = nullptr;

  EFI_TPL Tpl_ = TPL_APPLICATION;
  std::vector<std::unique_ptr<EventRecord>> EventObjects_;
  std::map<const void *, EventRecord *> EventIndex_;
  std::deque<EventRecord *> PendingQueues_[TPL_HIGH_LEVEL + 1];
  std::vector<DispatchRecord> Dispatches_;

  std::vector<std::unique_ptr<ProtocolRecord>> ProtocolObjects_;
  uint64_t InstallSerial_ = 0;
  std::vector<std::unique_ptr<RegistrationRecord>> RegistrationObjects_;
  std::map<const void *, RegistrationRecord *> RegistrationIndex_;

  VariableStore Variables_;

  PCD_PROTOCOL Pcd_;
  bool BoardNameSet_ = false;
  std::u16string BoardName_;

  EFI_STATUS_CODE_PROTOCOL StatusCode_;
  EFI_STATUS StatusCodeResult_ = EFI_SUCCESS;
  std::vector<StatusCodeRecord> StatusCodes_;

  std::vector<std::unique_ptr<PortDisableObject>> PortDisables_;
  EFI_STATUS DisablePortsResult_ = EFI_SUCCESS;
  void (*DisablePortsAction_)(Firmware &Fw) = nullptr;
  std::vector<DisablePortsRecord> DisablePorts_;

  std::vector<std::unique_ptr<ControllerListObject>> ControllerLists_;
  std::vector<std::unique_ptr<DummyObject>> Dummies_;

  sim::CallLog Log_;

  std::vector<std::string> Errors_;
  std::vector<UnloadedImage> Unloaded_;
};

} // namespace sim
