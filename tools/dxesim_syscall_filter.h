// The system calls a run may make once its image is loaded: the simulator's
// own, nothing more. Any other stops the run (SIGSYS).
#pragma once

#include <string>

namespace dxesim {

// The descriptors the simulator writes to while the image runs.
struct FilterDescriptors {
  int Report = -1;    // the run's report, a copy of standard output
  int Sanitizer = -1; // the sanitizer's report file, also standard error; -1 without a sanitizer
};

// Installs the filter in the calling process for the rest of its life; a
// call it does not allow raises SIGSYS. False with a reason when it cannot.
[[nodiscard]] bool InstallSyscallFilter(const FilterDescriptors &Fds, std::string *Error);

// The name of system call Number of the audit architecture Arch ("" when
// unknown). Not for a signal handler.
std::string SyscallName(unsigned Arch, int Number);

} // namespace dxesim
