// The call log as the platform's records read it: its phases, and its calls
// one at a time, so that a log of a million calls is never copied whole.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/run_record.h"
#include "sim/call_log.h"

namespace sim {

class CallLogReader {
public:
  explicit CallLogReader(const CallLog &Log);
  CallLogReader(const CallLogReader &) = delete;
  CallLogReader &operator=(const CallLogReader &) = delete;

  platform::CallReader Calls() const;
  platform::Span<const char *> Phases() const;
  // Index into Phases of the phase call Index was made in; NoPhase before the first.
  size_t PhaseOfCall(size_t Index) const;

private:
  static BOOLEAN Read(const VOID *Context, UINTN Index, platform::CallRecord *Out);

  const CallLog &Log_;
  std::vector<size_t> PhaseStarts_; // index of each phase's first call
  std::vector<const char *> Phases_;
  mutable std::vector<platform::ArgRecord> Args_; // the call read last
};

} // namespace sim
