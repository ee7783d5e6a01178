// A test image that forks: a copy that would outlive the run and hold its
// standard output open.
#include "tests/images/raw_syscall.h"

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (RawSyscall(HostFork) == 0) {
    for (;;) {
    }
  }
  return EFI_SUCCESS;
}
