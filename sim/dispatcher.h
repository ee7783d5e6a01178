// The DXE dispatcher for one driver file: it starts the driver when the
// file's dependency expression holds against the protocol database, and is
// asked again after each protocol installation until it has.
#pragma once

#include <string>
#include <vector>

#include "sim/depex.h"
#include "sim/firmware.h"

namespace sim {

// What a driver file without DEPEX waits for: every architectural protocol
// that this firmware knows (the variable and the CPU ones).
Depex ArchitecturalDepex();

struct DispatchCheck {
  std::string Moment; // what had just happened when the dispatcher looked
  DepexVerdict Verdict;
};

class DriverDispatcher {
public:
  // Expression null: the file has no DEPEX section.
  DriverDispatcher(const Firmware &Fw, const Depex *Expression);

  // Evaluates the expression now. True once, the first time it holds: the
  // caller then loads and starts the driver. After that it looks no more.
  bool Check(const std::string &Moment);

  bool Dispatched() const { return Dispatched_; }
  const std::string &DispatchedAfter() const { return DispatchedAfter_; }
  const std::vector<DispatchCheck> &Checks() const { return Checks_; }
  const Depex &Expression() const { return Expression_; }
  bool Implied() const { return Implied_; } // no DEPEX section: ArchitecturalDepex()
  // One line: why the driver was dispatched, or why not yet.
  std::string Reason() const;

private:
  const Firmware &Fw_;
  Depex Expression_;
  bool Implied_ = false;
  bool Dispatched_ = false;
  std::string DispatchedAfter_;
  std::vector<DispatchCheck> Checks_;
};

std::string GuidListText(const std::vector<EFI_GUID> &Guids); // names where known, ", "

} // namespace sim
