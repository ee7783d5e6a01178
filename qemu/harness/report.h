// The run record as JSON, with dxesim's keys and value conventions for
// everything both firmwares can know, plus "call_log", every call in order.
#pragma once

#include "qemu/harness/json_writer.h"
#include "qemu/harness/run_record.h"

namespace harness {

// False when the writer found the document malformed.
BOOLEAN WriteReport(const RunRecord &Run, JsonSink Sink);

} // namespace harness
