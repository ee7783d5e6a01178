// Recording one call of the driver into the run record, from entry to return.
#pragma once

#include "qemu/harness/run_log.h"

namespace harness {

// The current TPL as the firmware holds it; set by whoever plays the firmware.
typedef EFI_TPL (*TPL_PROBE)();

class CallScope {
public:
  CallScope(RunLog &Run, TPL_PROBE Probe, platform::Service Id);
  ~CallScope() { End(); }
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;

  // Whether the scenario fails this call, and with which status.
  BOOLEAN Injected() const { return Fault_ != nullptr; }
  NODISCARD EFI_STATUS FaultStatus() const { return Fault_ != nullptr ? Fault_->Status : 0; }

  VOID Value(UINT64 Argument);
  VOID Pointer(const VOID *Argument);
  VOID Guid(const EFI_GUID *Argument); // the pointer, and the GUID when non-null
  VOID Text(const CHAR16 *Argument);   // the pointer, and the text when non-null
  VOID Output(UINT64 Value);
  VOID OutputPointer(const VOID *Value);
  UINT64 Return(UINT64 Status);
  VOID *ReturnPointer(VOID *Result);

private:
  ArgRecord *NextArg();
  VOID End();
  BOOLEAN Ended_ = FALSE;
  CallRecord *Call_; // null once the log is full
  CallStorage *Data_ = nullptr;
  const CallFault *Fault_ = nullptr;
  RunLog &Run_;
};

} // namespace harness
