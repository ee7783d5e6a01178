// The harness inside the firmware: the service tables as the firmware gave
// them (the harness calls only these, so its own calls are never recorded),
// the run record, and the parts of the platform it plays.
#pragma once

#include "driver/firmware_application.h"
#include "qemu/harness/gcd_map.h"
#include "qemu/harness/run_record.h"

namespace harness {

struct FirmwareOriginals {
  EFI_SYSTEM_TABLE *System;
  EFI_HANDLE Self; // the harness's image handle
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
};

extern FirmwareOriginals gFirmware;
extern RunRecord gRun;
extern GcdMap gGcd;

EFI_TPL CurrentTpl();

// Console (console.cpp). Fail never returns: it prints the reason and resets.
VOID PrintLine(const char *Text);
[[noreturn]] VOID Fail(const char *Reason, const char *Detail = nullptr);
[[noreturn]] VOID FailStatus(const char *What, EFI_STATUS Status);
[[noreturn]] VOID ResetMachine();
VOID ConsoleWrite(VOID *Context, const char *Text, UINTN Length); // a JsonSink

// Service tables (service_wrappers.cpp): the driver's calls go through the
// recording wrappers between Wrap and Unwrap.
VOID SaveOriginals(EFI_HANDLE Self, EFI_SYSTEM_TABLE *System);
VOID WrapServiceTables();
VOID UnwrapServiceTables();
VOID SealTable(EFI_TABLE_HEADER *Header);

// Platform protocols (platform_protocols.cpp), none installed after a reset.
VOID ResetPlatformProtocols();
VOID InstallPlatformProtocol(BootProtocol Protocol);
VOID InstallPciIo();
VOID InstallAwaited();
VOID SignalReadyToBoot();

// DXE services (dxe_services.cpp): the map with the scenario's presets, and
// the table in the configuration table unless the scenario has none.
VOID InstallDxeServices(const Scenario &Setup);

// The boot (boot_sequence.cpp): the platform that is there before the entry,
// then the driver's phases, recorded. Start runs the driver's entry and gives
// its status; Unloaded, asked once the entry has returned, says whether the
// firmware has unloaded the image.
struct DRIVER_RUN {
  EFI_STATUS (*Start)(VOID *Context);
  BOOLEAN (*Unloaded)(VOID *Context, EFI_STATUS EntryStatus);
  VOID *Context;
};
VOID PlayBeforeEntry();
VOID RunDriverPhases(const DRIVER_RUN &Driver);

// Boot volume (boot_volume.cpp): a whole file into pool; fails the harness
// when it cannot be read.
VOID ReadBootFile(const CHAR16 *Path, UINT8 **Data, UINTN *Size);

} // namespace harness
