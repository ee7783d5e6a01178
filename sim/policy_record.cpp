#include "sim/policy_record.h"

namespace sim {

BOARD_USB_POLICY *PolicyRecordOf(const Firmware &Fw) {
  for (const LoggedCall &Call : Fw.CallLog().Calls()) {
    if (Call.Phase != EntryPhaseName) continue;
    if (Call.Id != Service::AllocatePool || Call.Arg(1) != sizeof(BOARD_USB_POLICY)) continue;
    if (EFI_ERROR(Call.Status) || Call.Outputs.empty()) continue;
    return reinterpret_cast<BOARD_USB_POLICY *>(Call.Outputs[0]);
  }
  return nullptr;
}

} // namespace sim
