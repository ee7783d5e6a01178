#include "sim/policy_record.h"

#include "platform/report_writer.h"
#include "sim/call_log_reader.h"

namespace sim {

// The report's rule, read from the call log.
BOARD_USB_POLICY *PolicyRecordOf(const Firmware &Fw) {
  const CallLogReader Log(Fw.CallLog());
  platform::RunRecord Run = {};
  Run.Phases = Log.Phases();
  Run.Calls = Log.Calls();
  return reinterpret_cast<BOARD_USB_POLICY *>(platform::PolicyAddress(Run));
}

} // namespace sim
