/*
 * Records service calls in pairs of Begin and End and decides in Begin whether an injected fault
 * hits the call. Begin appends the record and hands back its index, through which outputs and the
 * final status are filled in later; calls nested inside it fall between the two and log a greater
 * depth. The current phase tags each record. While a watch is set, the same steps mirror the phase
 * and the open calls into its fixed storage.
 */
#include "sim/call_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace sim {

const EFI_GUID *LoggedCall::Guid(size_t Index) const {
  if (Index >= Args.size() || !Args[Index].HasGuid) return nullptr;
  return &Args[Index].Guid;
}

std::u16string LoggedCall::Text(size_t Index) const {
  if (Index >= Args.size() || !Args[Index].HasText) return std::u16string();
  return Args[Index].Text;
}

namespace {

// Cuts the text to N - 1 characters and adds the closing zero: a service name of 60 characters
// keeps 47 in Service[48].
template <size_t N> void CopyName(char (&To)[N], const char *From, size_t Length) {
  Length = std::min(Length, N - 1);
  std::memcpy(To, From, Length);
  To[Length] = 0;
}

} // namespace

void CallLog::SetWatch(CallWatch *W) {
  Watch_ = W;
  if (W == nullptr) return;
  CopyName(W->Phase, Current_.data(), Current_.size());
  W->Depth = 0;
}

void CallLog::NoteCaller(const void *ReturnAddress) {
  // Begin has already raised Depth, so the call just begun sits at Depth - 1; a call past MaxOpen
  // has no slot.
  if (Watch_ != nullptr && Watch_->Depth > 0 && Watch_->Depth <= CallWatch::MaxOpen)
    Watch_->Open[Watch_->Depth - 1].Caller = reinterpret_cast<uint64_t>(ReturnAddress);
}

bool CallLog::Begin(platform::Service Id, const char *Name, std::vector<CallArg> Args, EFI_TPL Tpl,
                    size_t *Index, EFI_STATUS *FaultStatus) {
  // Checked before any state changes. The abort also ends the run when TooManyCalls returns.
  if (Calls_.size() >= MaxLoggedCalls) {
    if (Watch_ != nullptr && Watch_->TooManyCalls != nullptr) Watch_->TooManyCalls();
    std::abort(); // a bound the log keeps in every use
  }
  if (Watch_ != nullptr) {
    if (Watch_->Depth < CallWatch::MaxOpen) {
      CallWatch::OpenCall &Open = Watch_->Open[Watch_->Depth];
      CopyName(Open.Service, Name, std::strlen(Name));
      Open.Caller = 0;
    }
    Watch_->Depth++;
  }
  LoggedCall Record;
  Record.Id = Id;
  Record.Service = Name;
  Record.Args = std::move(Args);
  Record.Tpl = Tpl;
  Record.Depth = Depth_;
  // Serials are counted by name while faults are looked up by Id; the increment comes first, so
  // the first call gets 1.
  Record.ServiceSerial = ++CallCounts_[Record.Service];
  Record.Phase = Current_;
  auto Found = Id == platform::Service::Unlisted ? Faults_.end() : Faults_.find(Id);
  if (Found != Faults_.end()) {
    // The first matching range wins: after FailCall(Id, 3, A) and FailCallsFrom(Id, 2, B), call 2
    // fails with B, call 3 with A and call 4 with B.
    for (const Fault &F : Found->second) {
      if (Record.ServiceSerial >= F.From && Record.ServiceSerial <= F.To) {
        Record.Injected = true;
        *FaultStatus = F.Status;
        break;
      }
    }
  }
  if (!Phases_.empty()) Phases_.back().Calls++;
  Calls_.push_back(std::move(Record));
  *Index = Calls_.size() - 1;
  // Raised only after Record.Depth was taken, so an outermost call logs 0 and a call made inside
  // it logs 1.
  Depth_++;
  return Calls_.back().Injected;
}

// Takes an index, not a pointer, because nested calls append to Calls_ and may move its records.
void CallLog::End(size_t Index, EFI_STATUS Status) {
  Calls_[Index].Status = Status;
  Calls_[Index].Returned = true;
  if (Depth_ > 0) Depth_--;
  if (Watch_ != nullptr && Watch_->Depth > 0) Watch_->Depth--;
}

void CallLog::BeginPhase(const std::string &Name) {
  Current_ = Name;
  if (Watch_ != nullptr) CopyName(Watch_->Phase, Name.data(), Name.size());
  Phases_.push_back(PhaseRecord{Name, 0});
}

std::vector<LoggedCall> CallLog::CallsIn(const std::string &Phase) const {
  std::vector<LoggedCall> Found;
  // Matches by name, so the calls of two phases begun under the same name come back together.
  for (const LoggedCall &Record : Calls_) {
    if (Record.Phase == Phase) Found.push_back(Record);
  }
  return Found;
}

std::vector<LoggedCall> CallLog::CallsOf(const std::string &Service) const {
  std::vector<LoggedCall> Found;
  for (const LoggedCall &Record : Calls_) {
    if (Record.Service == Service) Found.push_back(Record);
  }
  return Found;
}

size_t CallLog::CallCount(const std::string &Service) const {
  auto Found = CallCounts_.find(Service);
  return Found == CallCounts_.end() ? 0 : Found->second;
}

std::vector<std::string> CallLog::CallSequence() const {
  return CallSequenceSince(0);
}

std::vector<std::string> CallLog::CallSequenceSince(size_t CallIndex) const {
  std::vector<std::string> Names;
  for (size_t Index = CallIndex; Index < Calls_.size(); Index++) {
    Names.push_back(Calls_[Index].Service);
  }
  return Names;
}

void CallLog::FailCall(platform::Service Id, uint64_t N, EFI_STATUS Status) {
  Faults_[Id].push_back(Fault{N, N, Status});
}

void CallLog::FailCallsFrom(platform::Service Id, uint64_t N, EFI_STATUS Status) {
  Faults_[Id].push_back(Fault{N, std::numeric_limits<uint64_t>::max(), Status});
}

void CallLog::ClearFaults() {
  Faults_.clear();
}

} // namespace sim
