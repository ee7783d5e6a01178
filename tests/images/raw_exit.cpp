// A test image that ends its thread, and so the process, by the one exit call
// the simulator itself keeps for its own end.
#include "tests/images/raw_syscall.h"

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RawSyscall(HostExit, 0);
  return EFI_SUCCESS;
}
