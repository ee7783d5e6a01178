// The scenario the harness plays, read from its load options: the option list
// that dxesim takes (see the contract at the top of scenario_options.cpp).
#pragma once

#include "driver/firmware_services.h"
#include "platform/gcd_presets.h"
#include "qemu/harness/text.h"

namespace harness {

// The platform protocols, in the order dxesim installs them.
// The two architectural protocols last: their absence shows in the variable
// services and in the cache attributes the GCD map can set.
enum BootProtocol : UINT8 {
  ProtocolPcd,
  ProtocolStatusCode,
  ProtocolPortDisable,
  ProtocolControllerList,
  ProtocolAwaited,
  ProtocolVariableArch,
  ProtocolCpuArch,
  BootProtocolCount
};
enum Arrival : UINT8 { BeforeEntry, AfterEntry, Never };
const char *BootProtocolName(BootProtocol Protocol); // "pcd", "status-code", ...

struct SetupBytePatch {
  UINT64 Offset;
  UINT64 Value;
};

// --fail-call SERVICE:N[:STATUS]: the N-th call of SERVICE fails with STATUS.
struct CallFault {
  const char *Service; // the logged name
  UINT64 N;
  EFI_STATUS Status;
};

// How the PCI I/O event brings the first PCI I/O instance: a plain install,
// a reinstall of an instance there before the entry, or instances installed
// one InstallMultipleProtocolInterfaces call each.
enum PciIoWay : UINT8 { PciIoInstall, PciIoReinstall, PciIoInstallMultiple };
constexpr UINTN MaxPciIoInstances = 64;

struct Scenario {
  static constexpr UINTN NameCapacity = 64;
  static constexpr UINTN MaxPatches = 32;
  static constexpr UINTN MaxFaults = 16;

  CHAR16 Board[NameCapacity + 1];
  UINTN BoardUnits;
  Arrival Arrivals[BootProtocolCount];
  BOOLEAN NoSetup;
  CHAR16 SetupFile[NameCapacity + 1]; // empty: the default Setup data
  UINTN SetupFileUnits;
  SetupBytePatch Patches[MaxPatches];
  UINTN PatchCount;
  platform::GcdPresets Gcd;
  BOOLEAN WithoutDxeServices;
  UINT64 FailAllocation; // the N-th pool allocation from the entry on fails; 0: none
  CallFault FailCalls[MaxFaults];
  UINTN FailCallCount;
  PciIoWay PciIoHow;
  UINTN PciIoCount; // instances (PciIoInstallMultiple), else 1
  EFI_TPL PciIoTpl; // the event's installs run at it, raised to through RaiseTPL
};

// dxesim's defaults: board Kelvra, every protocol before the entry, the
// default Setup data, no presets, the DXE services table present, one PCI I/O
// instance installed at TPL_APPLICATION.
VOID DefaultScenario(Scenario *Out);

// Parses Units code units of Text (a terminator ends it early). On failure
// returns FALSE with a one-line reason in *Error.
BOOLEAN ParseScenario(const CHAR16 *Text, UINTN Units, Scenario *Out, TextBuffer *Error);

// Applies the --setup-byte patches to Size bytes of Data, as dxesim does.
BOOLEAN ApplySetupPatches(const Scenario &Setup, UINT8 *Data, UINTN Size, TextBuffer *Error);

} // namespace harness
