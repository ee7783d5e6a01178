/*
 * Decides when a single driver may start, by evaluating its dependency expression against the
 * installed protocols each time Check is called. Every evaluation is kept with its moment until
 * one holds; that one latches the result, and later calls return false without looking. Reason
 * turns the last evaluation into text.
 */
#include "sim/dispatcher.h"
#include "uefi/arch_protocols.h"

namespace sim {

Depex ArchitecturalDepex() {
  Depex Expression;
  DepexOp Variable;
  Variable.Opcode = EFI_DEP_PUSH;
  Variable.Guid = gEfiVariableArchProtocolGuid;
  // Copies the PUSH opcode along with the GUID, which the next line replaces. The result reads
  // PUSH variable, PUSH CPU, AND, END.
  DepexOp Cpu = Variable;
  Cpu.Guid = gEfiCpuArchProtocolGuid;
  DepexOp And;
  And.Opcode = EFI_DEP_AND;
  Expression.Ops = {Variable, Cpu, And, DepexOp{}};
  return Expression;
}

DriverDispatcher::DriverDispatcher(const Firmware &Fw, const Depex *Expression) : Fw_(Fw) {
  // The expression is copied, so the caller's may go away, but Fw is held by reference and must
  // outlive the dispatcher.
  Implied_ = Expression == nullptr;
  Expression_ = Implied_ ? ArchitecturalDepex() : *Expression;
}

bool DriverDispatcher::Check(const std::string &Moment) {
  if (Dispatched_) return false;
  const Firmware &Fw = Fw_;
  DispatchCheck Seen;
  Seen.Moment = Moment;
  // Scheduled and FileDispatchable keep their defaults, so an expression that begins with SOR,
  // BEFORE or AFTER does not hold here.
  Seen.Verdict =
      EvaluateDepex(Expression_, [&Fw](const EFI_GUID &Guid) { return Fw.Protocols().Has(Guid); });
  Checks_.push_back(Seen);
  if (Seen.Verdict.Outcome != DepexOutcome::Holds) return false;
  Dispatched_ = true;
  DispatchedAfter_ = Moment;
  return true;
}

std::string GuidListText(const std::vector<EFI_GUID> &Guids) {
  std::string Text;
  for (const EFI_GUID &Guid : Guids) {
    if (!Text.empty()) Text += ", ";
    const char *Known = KnownGuidName(Guid);
    Text += Known ? Known : FormatGuid(Guid);
  }
  return Text;
}

std::string DriverDispatcher::Reason() const {
  if (Checks_.empty()) return "not evaluated";
  const DepexVerdict &Last = Checks_.back().Verdict;
  switch (Last.Outcome) {
  case DepexOutcome::Holds:
    // TRUE END holds without naming a protocol, and the list is then left out.
    return "the DEPEX holds" + (Last.Present.empty()
                                    ? std::string()
                                    : ": " + GuidListText(Last.Present) + " installed");
  case DepexOutcome::AwaitsSchedule:
    return "SOR: held until Schedule() is called for the file, and nothing calls it";
  case DepexOutcome::AwaitsFile:
    return std::string(Expression_.Ops.front().Opcode == EFI_DEP_BEFORE ? "BEFORE " : "AFTER ") +
           GuidListText({Last.File}) + ": that file is not dispatched here";
  case DepexOutcome::Fails:
    break;
  }
  // Happens when a protocol must be absent: PUSH A NOT END is FALSE while A is installed.
  if (Last.Missing.empty()) return "the DEPEX is FALSE with every protocol it names installed";
  return "the DEPEX is FALSE: missing " + GuidListText(Last.Missing);
}

} // namespace sim
