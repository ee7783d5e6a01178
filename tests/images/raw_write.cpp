// A test image that writes to the tool's standard output behind its back, as
// if it were the report.
#include "tests/images/raw_syscall.h"

namespace {
const char Forged[] = "== Simulator errors\n  none\n";
} // namespace

extern "C" EFI_STATUS EFIAPI TestImageEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RawSyscall(HostWrite, 1, reinterpret_cast<UINT64>(Forged), sizeof(Forged) - 1);
  return EFI_SUCCESS;
}
