// A test image that kills the process that started it: dxesim's parent side.
#include "tests/images/raw_syscall.h"

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  const UINT64 Parent = RawSyscall(HostGetppid);
  RawSyscall(HostKill, Parent, 9);
  return EFI_SUCCESS;
}
