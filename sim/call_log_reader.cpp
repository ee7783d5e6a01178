/*
 * Presents a CallLog through plain pointers and a callback. The constructor works out where each
 * phase starts, and Read then fills one record per request from the log. The phase starts and
 * names are taken once, so the reader must be built after the last BeginPhase and must not outlive
 * the log.
 */
#include "sim/call_log_reader.h"

#include <algorithm>

namespace sim {

// Calls made before the first phase belong to none; each phase holds the
// calls logged while it was current.
CallLogReader::CallLogReader(const CallLog &Log) : Log_(Log) {
  size_t Counted = 0;
  for (const PhaseRecord &Phase : Log.Phases())
    Counted += Phase.Calls;
  // With 10 calls and phases of 3, 0 and 4 calls, 3 calls came before the first phase, and the
  // starts are 3, 6 and 6.
  size_t Start = Log.Calls().size() - Counted;
  for (const PhaseRecord &Phase : Log.Phases()) {
    PhaseStarts_.push_back(Start);
    Phases_.push_back(Phase.Name.c_str());
    Start += Phase.Calls;
  }
}

platform::CallReader CallLogReader::Calls() const {
  return platform::CallReader{Read, this, Log_.Calls().size()};
}

platform::Span<const char *> CallLogReader::Phases() const {
  return platform::Span<const char *>{Phases_.data(), Phases_.size()};
}

size_t CallLogReader::PhaseOfCall(size_t Index) const {
  // Finds the last phase starting at or before Index. With starts 3, 6 and 6, call 6 gives phase
  // 2, passing over the empty phase 1, and call 2 gives NoPhase.
  auto After = std::upper_bound(PhaseStarts_.begin(), PhaseStarts_.end(), Index);
  if (After == PhaseStarts_.begin()) return platform::NoPhase;
  return static_cast<size_t>(After - PhaseStarts_.begin()) - 1;
}

BOOLEAN CallLogReader::Read(const VOID *Context, UINTN Index, platform::CallRecord *Out) {
  const CallLogReader &Reader = *static_cast<const CallLogReader *>(Context);
  if (Index >= Reader.Log_.Calls().size()) return FALSE;
  const LoggedCall &C = Reader.Log_.Calls()[Index];
  // Args_ is reused, so the argument pointer in *Out holds only until the next Read on this
  // reader.
  Reader.Args_.clear();
  for (const CallArg &A : C.Args)
    Reader.Args_.push_back(
        platform::ArgRecord{A.Value, A.HasGuid, A.HasText, A.Guid, A.Text.data(), A.Text.size()});
  *Out = platform::CallRecord{C.Id,
                              C.Service.c_str(),
                              Reader.Args_.data(),
                              Reader.Args_.size(),
                              C.Outputs.data(),
                              C.Outputs.size(),
                              C.Returned,
                              C.Injected,
                              Reader.PhaseOfCall(Index),
                              C.Depth,
                              C.ServiceSerial,
                              C.Tpl,
                              C.Status};
  return TRUE;
}

} // namespace sim
