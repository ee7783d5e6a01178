// The image's phases run in a child process of a process group of its own,
// under a system call filter and a memory cap: a fault of the image, an image
// that never returns or reaches past the simulator ends the child, and dxesim
// reports it in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "sim/call_log.h"
#include "sim/firmware.h"
#include "tools/dxesim.h"

namespace dxesim {

constexpr int ExitImageCrashed = 3;

// The simulator's own phases, where no image code runs: a time limit reached
// there is the simulator's slowness, never a hung image.
constexpr const char *LoadPhaseName = "load";
constexpr const char *DispatcherPhaseName = "dispatcher";
constexpr const char *ReportPhaseName = "report";

struct RunLimits {
  unsigned TimeLimitSeconds = 10;
  unsigned MemoryLimitMiB = DefaultMemoryLimitMiB;
};

// Runs Body in a child process and returns its exit status, always 0, 1, 2
// or 3. Body writes its report to Report, the only output the child has once
// it is sealed. When the child is stopped by a fault, a sanitizer report, a
// system call, a limit, or ends in any other way than by returning from
// Body, prints one line on standard error, e.g.
//   dxesim: image crashed: SIGILL at image+0x1A20 in [entry]
// and returns ExitImageCrashed. A write error on the report gives a message
// and status 2.
int RunContained(const std::function<int(std::ostream &Report)> &Body, const RunLimits &Limits);

// Called in the child once the image is mapped: where it lies, for the RVA of
// a fault, and the run's firmware, whose call log tells where the run stands
// and whose tables tell which service a fault lies in.
void WatchImage(const uint8_t *Base, size_t Size, sim::Firmware &Fw);

// Called in the child after loading, before the first code of the image runs:
// from here on only the simulator's own system calls are allowed. False, with
// a reason, when the filter cannot be installed.
[[nodiscard]] bool SealRun(std::string *Error);

// Called in the child when the simulator's own work begins (loading, the
// dispatcher's look, teardown, the report): what fails from here on fails in
// Stage, until the call log begins a phase or NoteStage names another.
void NoteStage(const char *Stage);

} // namespace dxesim
