/*
 * Views the log through RecordOf and hands it to the platform's writer with every hook null.
 */
#include "qemu/harness/report.h"

#include "platform/report_writer.h"

namespace harness {

BOOLEAN WriteReport(const RunLog &Run, JsonSink Sink) {
  const platform::ReportHooks Bare = {nullptr, nullptr, nullptr};
  return platform::WriteReport(RecordOf(Run), Run.Setup, Bare, Sink);
}

} // namespace harness
