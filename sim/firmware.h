// The host firmware simulator: the UEFI system table with boot, runtime and
// DXE services, composed of parts that each keep one concern: the pool,
// events and TPLs, the protocol database, variables, the GCD map, the
// producers of the platform protocols the driver reaches, and the call log.
// The driver (host build or loaded PE image) calls in through the tables;
// every table entry forwards to the one active Firmware and its parts.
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
#include "platform/services.h"
#include "sim/board_protocols.h"
#include "sim/call_log.h"
#include "sim/events.h"
#include "sim/gcd.h"
#include "sim/guid_text.h"
#include "sim/pool.h"
#include "sim/protocol_database.h"
#include "sim/variable_store.h"

namespace sim {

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

  // Boot services pool.
  sim::Pool &Pool() { return Pool_; }
  const sim::Pool &Pool() const { return Pool_; }

  // TPL, events and the dispatch of their notify functions.
  sim::Events &Events() { return Events_; }
  const sim::Events &Events() const { return Events_; }

  // Protocol database: handles, protocols and install notifications.
  ProtocolDatabase &Protocols() { return Protocols_; }
  const ProtocolDatabase &Protocols() const { return Protocols_; }

  // Variables, as the host sets and reads them.
  VariableStore &Variables() { return Variables_; }
  const VariableStore &Variables() const { return Variables_; }

  // GCD memory-space map; HostGcdMap has the presets and readers.
  HostGcdMap &Gcd() { return Gcd_; }
  const HostGcdMap &Gcd() const { return Gcd_; }

  // The producers of the platform protocols the driver reaches.
  sim::BoardProtocols &Board() { return Board_; }
  const sim::BoardProtocols &Board() const { return Board_; }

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
  friend class BoardProtocols;
  friend class Events;
  void BuildTables();
  void RebuildConfigurationTable();

  // Logs a table call and checks its TPL rule; returns true when a fault
  // hits the call, with its status.
  bool BeginCall(platform::Service Id, const char *Name, std::vector<CallArg> Args, size_t *Index,
                 EFI_STATUS *FaultStatus);

  // CloseEvent: the event, and the registrations it served (events.cpp).
  NODISCARD EFI_STATUS CloseEventCore(EFI_EVENT Event);
  bool RefuseUnloadedNotify(const EventState &Event); // true: it lies in an unloaded image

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
  HostGcdMap Gcd_;

  sim::Events Events_{*this};

  ProtocolDatabase Protocols_{*this};

  VariableStore Variables_;

  BoardProtocols Board_{*this};
  sim::CallLog Log_;

  std::vector<std::string> Errors_;
  std::vector<UnloadedImage> Unloaded_;
};

} // namespace sim
