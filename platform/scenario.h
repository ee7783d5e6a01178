// The scenario both firmwares play around the driver: the board, when each
// platform protocol arrives, the Setup data, the GCD presets, the faults and
// the way PCI I/O arrives. Plain data, read the same on the host and inside
// U-Boot.
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_presets.h"
#include "platform/services.h"
#include "platform/text_buffer.h"

namespace platform {

// The platform protocols, in the order both firmwares install them. The two
// architectural protocols last: their absence shows in the variable services
// and in the cache attributes the GCD map can set.
enum class BootProtocol : UINT8 {
  Pcd,
  StatusCode,
  PortDisable,
  ControllerList,
  Awaited,
  VariableArch,
  CpuArch
};
constexpr UINTN BootProtocolCount = 7;
constexpr BootProtocol AllBootProtocols[BootProtocolCount] = {
    BootProtocol::Pcd,         BootProtocol::StatusCode,
    BootProtocol::PortDisable, BootProtocol::ControllerList,
    BootProtocol::Awaited,     BootProtocol::VariableArch,
    BootProtocol::CpuArch};
constexpr UINTN IndexOf(BootProtocol Protocol) {
  return static_cast<UINTN>(Protocol);
}
const char *BootProtocolName(BootProtocol Protocol); // "pcd", "status-code", ...
// The protocol whose name Length units of Name spell; false for any other text.
BOOLEAN FindBootProtocol(const char *Name, UINTN Length, BootProtocol *Protocol);
BOOLEAN FindBootProtocol(const CHAR16 *Name, UINTN Units, BootProtocol *Protocol);

enum class Arrival : UINT8 {
  BeforeEntry, // installed when the entry runs
  AfterEntry,  // installed once the entry has returned, before the boot events
  Never,
};

struct SetupBytePatch {
  UINT64 Offset;
  UINT64 Value;
};

// --fail-call SERVICE:N[:STATUS]: the N-th call of SERVICE fails with STATUS.
struct CallFault {
  Service Id;
  UINT64 N;
  EFI_STATUS Status;
};

// How the PCI I/O event brings the first PCI I/O instance: a plain install,
// a reinstall of an instance there before the entry, or instances installed
// one InstallMultipleProtocolInterfaces call each.
enum class PciIoWay : UINT8 { Install, Reinstall, InstallMultiple };
constexpr UINTN MaxPciIoInstances = 64;

struct Scenario {
  static constexpr UINTN NameCapacity = 64;
  // A host path for dxesim, a name on the boot volume for the harness.
  static constexpr UINTN SetupFileCapacity = 4096;
  static constexpr UINTN MaxPatches = 32;
  static constexpr UINTN MaxFaults = 16;

  CHAR16 Board[NameCapacity + 1];
  UINTN BoardUnits;
  Arrival Arrivals[BootProtocolCount];
  BOOLEAN NoSetup;
  CHAR16 SetupFile[SetupFileCapacity + 1]; // empty: the default Setup data
  UINTN SetupFileUnits;
  SetupBytePatch Patches[MaxPatches];
  UINTN PatchCount;
  GcdPresets Gcd;
  BOOLEAN WithoutDxeServices;
  UINT64 FailAllocation; // the N-th pool allocation from the entry on fails; 0: none
  CallFault FailCalls[MaxFaults];
  UINTN FailCallCount;
  PciIoWay PciIoHow;
  UINTN PciIoCount; // instances (PciIoWay::InstallMultiple), else 1
  EFI_TPL PciIoTpl; // the event's installs run at it, raised to through RaiseTPL

  Arrival ArrivalOf(BootProtocol Protocol) const { return Arrivals[IndexOf(Protocol)]; }
};

// The defaults: board Kelvra, every protocol before the entry, the default
// Setup data, no presets, the DXE services table present, one PCI I/O
// instance installed at TPL_APPLICATION.
VOID DefaultScenario(Scenario *Out);

// The boot event's phase: "install PCI I/O", "reinstall PCI I/O",
// "install 3 PCI I/O at once", each with " at TPL 8" past TPL_APPLICATION.
VOID PciIoPhaseName(const Scenario &Setup, TextBuffer *Name);

} // namespace platform
