#include "sim/policy_record.h"

namespace sim {

BOARD_USB_POLICY *PolicyRecordOf(const Firmware &Fw, size_t Begin, size_t End) {
  const std::vector<CallRecord> &Calls = Fw.Calls();
  for (size_t Index = Begin; Index < End && Index < Calls.size(); ++Index) {
    const CallRecord &Call = Calls[Index];
    if (Call.Id != Service::AllocatePool || Call.Arg(1) != sizeof(BOARD_USB_POLICY)) continue;
    if (EFI_ERROR(Call.Status) || Call.Outputs.empty()) continue;
    return reinterpret_cast<BOARD_USB_POLICY *>(Call.Outputs[0]);
  }
  return nullptr;
}

} // namespace sim
