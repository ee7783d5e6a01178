// The run log as JSON through the platform's report writer: the harness adds
// only its fixed image path; U-Boot starts the bare image at once.
#pragma once

#include "platform/json_writer.h"
#include "qemu/harness/run_log.h"

namespace harness {

using platform::JsonSink;
using platform::JsonWriter;

// False when the writer found the document malformed.
NODISCARD BOOLEAN WriteReport(const RunLog &Run, JsonSink Sink);

} // namespace harness
