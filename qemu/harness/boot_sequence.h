// The boot: the platform that is there before the entry, then the driver's
// phases, recorded in the run log.
#pragma once

#include "qemu/harness/run_log.h"

namespace harness {

extern RunLog gRun;

// Start runs the driver's entry and gives
// its status; Unloaded, asked once the entry has returned, says whether the
// firmware has unloaded the image.
struct DRIVER_RUN {
  EFI_STATUS (*Start)(VOID *Context);
  BOOLEAN (*Unloaded)(VOID *Context, EFI_STATUS EntryStatus);
  VOID *Context;
};
VOID PlayBeforeEntry();
VOID RunDriverPhases(const DRIVER_RUN &Driver);

} // namespace harness
