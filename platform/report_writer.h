// The report both firmwares print: every key from the run record and the
// scenario, with what is computed from them (the policy record, the roles of
// the pool blocks, the failed allocations, the controller list and its
// problems, the calls per phase, the injected faults, the GCD windows).
// Written once, here; a firmware adds only its own sections, through hooks.
#pragma once

#include "platform/json_writer.h"
#include "platform/run_record.h"
#include "platform/scenario.h"

namespace platform {

struct ReportHooks {
  const VOID *Context;
  // More keys at the end of "image"; null: none.
  VOID (*ImageExtras)(const VOID *Context, JsonWriter &Json);
  // The value of "dispatch"; null: a bare image, started at once.
  VOID (*Dispatch)(const VOID *Context, JsonWriter &Json);
};

// Reads the driver's memory only inside its live pool blocks, and the
// controller-list block. Device path text is converted through the pool
// services current while it writes. False when the document came out malformed.
NODISCARD BOOLEAN WriteReport(const RunRecord &Run, const Scenario &Setup, const ReportHooks &Hooks,
                              JsonSink Sink);

// The entry's first successful AllocatePool of the policy record's size: the
// policy record; 0 when none.
UINT64 PolicyAddress(const RunRecord &Run);
// The live block that starts at Address and holds at least Size bytes, or null.
const PoolRecord *LiveBlock(const RunRecord &Run, UINT64 Address, UINT64 Size = 0);

} // namespace platform
