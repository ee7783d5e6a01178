// The image's phases run in a child process: a fault of the image, or an image
// that never returns, ends the child and is reported by dxesim in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/dxesim.h"

namespace dxesim {

constexpr int ExitImageCrashed = 3;

// Runs Body in a child process and returns its exit status. When the child is
// stopped by a fault, a sanitizer report or the time limit, prints one line
// on standard error, e.g.
//   dxesim: image crashed: SIGILL at image+0x1A20 in [entry]
// and returns ExitImageCrashed. Standard output is flushed and checked in the
// child: a write error gives a message and status 2.
int RunContained(const std::function<int()> &Body, unsigned TimeLimitSeconds);

// Called in the child once the image is mapped: where it lies, for the RVA of
// a fault, and the run's call log, whose current phase is where it stopped.
void WatchImage(const uint8_t *Base, size_t Size, const sim::CallLog *Log);

// The simulator's own work around the image's phases: reading and loading
// the input and the dispatcher's DEPEX evaluation before the entry, and the
// report after the boot. Its time is never taken for the image's: a time
// limit reached in it says
//   dxesim: run stopped: the simulator still busy after 1 s in [load]
constexpr const char *LoadPhaseName = "load";
constexpr const char *DispatcherPhaseName = "dispatcher";
constexpr const char *ReportPhaseName = "report";
void BeginSimulatorPhase(const char *Name); // null: the call log's phase again

} // namespace dxesim
