// A test image that ends the whole process with a status of its choosing.
#include "tests/images/raw_syscall.h"

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RawSyscall(HostExitGroup, 42);
  return EFI_SUCCESS;
}
