// A test image that replaces the process with a shell.
#include "tests/images/raw_syscall.h"

namespace {
const char Shell[] = "/bin/sh";
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  const char *Argv[] = {Shell, nullptr};
  RawSyscall(HostExecve, reinterpret_cast<UINT64>(Shell), reinterpret_cast<UINT64>(Argv), 0);
  return EFI_SUCCESS;
}
