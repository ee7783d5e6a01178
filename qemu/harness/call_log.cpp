#include "qemu/harness/call_log.h"

namespace harness {

static BOOLEAN SameName(const char *A, const char *B) {
  const UINTN Length = AsciiLength(A);
  return Length == AsciiLength(B) && SameBytes(A, B, Length);
}

CallScope::CallScope(RunRecord &Run, TPL_PROBE Probe, const char *Service) : Run_(Run) {
  if (Run.CallCount == MaxCalls) {
    Run.Overflowed = TRUE;
    Call_ = nullptr;
    return;
  }
  Call_ = &Run.Calls[Run.CallCount++];
  ZeroBytes(Call_, sizeof(*Call_));
  Call_->Service = Service;
  Call_->Phase = Run.CurrentPhase;
  Call_->Depth = Run.CallDepth++;
  // Serials count every logged call of the service, as the simulator's do.
  Call_->ServiceSerial = 1;
  for (UINTN Index = 0; Index + 1 < Run.CallCount; Index++)
    Call_->ServiceSerial += SameName(Run.Calls[Index].Service, Service);
  for (UINTN Index = 0; Index < Run.Setup.FailCallCount; Index++) {
    const CallFault &Fault = Run.Setup.FailCalls[Index];
    if (Fault.N == Call_->ServiceSerial && SameName(platform::ServiceName(Fault.Id), Service)) {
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
  return &Call_->Args[Call_->ArgCount++];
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
  Arg->TextUnits = static_cast<UINT8>(Text16Length(Argument, MaxTextUnits));
  CopyBytes(Arg->Text, Argument, Arg->TextUnits * sizeof(CHAR16));
}

VOID CallScope::Output(UINT64 Value) {
  if (Call_ == nullptr) return;
  if (Call_->OutputCount == MaxOutputs) {
    Run_.Overflowed = TRUE;
    return;
  }
  Call_->Outputs[Call_->OutputCount++] = Value;
}

VOID CallScope::OutputPointer(const VOID *Value) {
  Output(reinterpret_cast<UINT64>(Value));
}

VOID *CallScope::ReturnPointer(VOID *Result) {
  Return(reinterpret_cast<UINT64>(Result));
  return Result;
}

VOID CallScope::End() {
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

VOID RecordError(RunRecord &Run, const char *Message, const char *Detail) {
  if (Run.ErrorCount == MaxErrors) {
    Run.Overflowed = TRUE;
    return;
  }
  TextBuffer &Error = Run.Errors[Run.ErrorCount++];
  Error.Clear();
  Error.Append(Message);
  if (Detail != nullptr) Error.Append(Detail);
}

VOID BeginPhase(RunRecord &Run, const char *Name) {
  if (Run.PhaseCount == MaxPhases) {
    Run.Overflowed = TRUE;
    return;
  }
  Run.Phases[Run.PhaseCount] = Name;
  Run.CurrentPhase = static_cast<UINT8>(Run.PhaseCount++);
}

const PoolRecord *LiveBlock(const RunRecord &Run, UINT64 Address) {
  if (Address == 0) return nullptr;
  for (UINTN Index = 0; Index < Run.PoolCount; Index++) {
    const PoolRecord &Block = Run.Pool[Index];
    if (Block.Live && Block.Address == Address) return &Block;
  }
  return nullptr;
}

VOID SnapshotGcd(RunRecord &Run, const GcdMap &Map) {
  Run.GcdAfterEntryCount = 0;
  for (UINTN Index = 0; Index < Map.Count(); Index++) {
    platform::GcdDescriptor Entry = Map.At(Index);
    if (Entry.End() <= GcdReportBase || Entry.BaseAddress >= GcdReportEnd) continue;
    if (Run.GcdAfterEntryCount == ReportedGcdCapacity) {
      Run.Overflowed = TRUE;
      return;
    }
    const UINT64 From = Entry.BaseAddress > GcdReportBase ? Entry.BaseAddress : GcdReportBase;
    const UINT64 To = Entry.End() < GcdReportEnd ? Entry.End() : GcdReportEnd;
    Entry.BaseAddress = From;
    Entry.Length = To - From;
    Run.GcdAfterEntry[Run.GcdAfterEntryCount++] = Entry;
  }
}

} // namespace harness
