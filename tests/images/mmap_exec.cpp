// A test image that asks the host for memory it could write code into and run.
#include "tests/images/raw_syscall.h"

namespace {
constexpr UINT64 ReadWriteExecute = 7;
constexpr UINT64 PrivateAnonymous = 0x22;
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RawSyscall(HostMmap, 0, 4096, ReadWriteExecute, PrivateAnonymous, ~0ULL, 0);
  return EFI_SUCCESS;
}
