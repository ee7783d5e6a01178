// A test image that blocks the signal of the time limit, then never returns.
#include "tests/images/raw_syscall.h"

namespace {
constexpr UINT64 Block = 0;
constexpr UINT64 AlarmBit = 1ULL << (14 - 1); // SIGALRM
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  UINT64 Set = AlarmBit;
  RawSyscall(HostSigprocmask, Block, reinterpret_cast<UINT64>(&Set), 0, sizeof(Set));
  for (;;) {
  }
}
