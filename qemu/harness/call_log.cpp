/*
 * Records one service call in the run log over the lifetime of a CallScope. The constructor claims
 * a record, numbers the call and looks up a fault for it; the argument and output methods then
 * append to the record, and Return stores the status and closes it. A scope left without Return is
 * closed by its destructor. Once the log is full the scope holds no record, and its methods store
 * nothing but still pass return values through.
 */
#include "qemu/harness/call_log.h"

namespace harness {

CallScope::CallScope(RunLog &Run, TPL_PROBE Probe, platform::Service Id) : Run_(Run) {
  if (Run.CallCount == MaxCalls) {
    // Fault_ stays null on this path, so a call beyond the log is never failed by the scenario.
    Run.Overflowed = TRUE;
    Call_ = nullptr;
    return;
  }
  // Taken before the next line raises CallCount, so that record and storage share an index.
  Data_ = &Run.CallData[Run.CallCount];
  Call_ = &Run.Calls[Run.CallCount++];
  ZeroBytes(Call_, sizeof(*Call_));
  Call_->Id = Id;
  Call_->Args = Data_->Args;
  Call_->Outputs = Data_->Outputs;
  Call_->Phase = Run.CurrentPhase;
  Call_->Depth = Run.CallDepth++;
  // Serials count every logged call of the service, as the simulator's do.
  Call_->ServiceSerial = 1;
  // The new record is already in CallCount, hence the + 1 that leaves it out. With two earlier
  // calls of the same service the serial becomes 3, and a fault with N = 3 hits this call.
  for (UINTN Index = 0; Index + 1 < Run.CallCount; Index++)
    Call_->ServiceSerial += Run.Calls[Index].Id == Id;
  for (UINTN Index = 0; Index < Run.Setup.FailCallCount; Index++) {
    const CallFault &Fault = Run.Setup.FailCalls[Index];
    if (Fault.N == Call_->ServiceSerial && Fault.Id == Id) {
      Fault_ = &Fault;
      Call_->Injected = TRUE;
      break;
    }
  }
  Call_->Tpl = Probe != nullptr ? Probe() : 0;
}

ArgRecord *CallScope::NextArg() {
  if (Call_ == nullptr) return nullptr;
  if (Call_->ArgCount == MaxArgs) {
    Run_.Overflowed = TRUE;
    return nullptr;
  }
  ArgRecord *Arg = &Data_->Args[Call_->ArgCount++];
  ZeroBytes(Arg, sizeof(*Arg));
  return Arg;
}

VOID CallScope::Value(UINT64 Argument) {
  ArgRecord *Arg = NextArg();
  if (Arg != nullptr) Arg->Value = Argument;
}

VOID CallScope::Pointer(const VOID *Argument) {
  ArgRecord *Arg = NextArg();
  if (Arg == nullptr) return;
  Arg->Value = reinterpret_cast<UINT64>(Argument);
}

VOID CallScope::Guid(const EFI_GUID *Argument) {
  ArgRecord *Arg = NextArg();
  if (Arg == nullptr) return;
  Arg->Value = reinterpret_cast<UINT64>(Argument);
  if (Argument == nullptr) return;
  Arg->HasGuid = TRUE;
  CopyBytes(&Arg->Guid, Argument, sizeof(EFI_GUID));
}

VOID CallScope::Text(const CHAR16 *Argument) {
  ArgRecord *Arg = NextArg();
  if (Arg == nullptr) return;
  Arg->Value = reinterpret_cast<UINT64>(Argument);
  if (Argument == nullptr) return;
  Arg->HasText = TRUE;
  // Each argument slot has its own text slot of the same index, so the copy outlives the driver's
  // string.
  CHAR16 *Kept = Data_->Text[Arg - Data_->Args];
  // Longer text is cut at MaxTextUnits. No terminator is copied, so readers must go by TextUnits.
  Arg->TextUnits = Text16Length(Argument, MaxTextUnits);
  CopyBytes(Kept, Argument, Arg->TextUnits * sizeof(CHAR16));
  Arg->Text = Kept;
}

VOID CallScope::Output(UINT64 Value) {
  if (Call_ == nullptr) return;
  if (Call_->OutputCount == MaxOutputs) {
    Run_.Overflowed = TRUE;
    return;
  }
  Data_->Outputs[Call_->OutputCount++] = Value;
}

VOID CallScope::OutputPointer(const VOID *Value) {
  Output(reinterpret_cast<UINT64>(Value));
}

VOID *CallScope::ReturnPointer(VOID *Result) {
  Return(reinterpret_cast<UINT64>(Result));
  return Result;
}

VOID CallScope::End() {
  // Return ends the scope and the destructor calls this again; the flag keeps CallDepth from
  // dropping twice.
  if (Ended_ || Call_ == nullptr) return;
  Ended_ = TRUE;
  Call_->Returned = TRUE;
  if (Run_.CallDepth != 0) Run_.CallDepth--;
}

UINT64 CallScope::Return(UINT64 Status) {
  if (Call_ != nullptr) Call_->Status = Status;
  End();
  return Status;
}

} // namespace harness
