/*
 * Byte-at-a-time loops over text and memory that call no C library, so they work where none is
 * linked; status names come from FirmwareStatusText.
 */
#include "qemu/harness/text.h"

#include "platform/firmware_names.h"

namespace harness {

UINTN AsciiLength(const char *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0)
    Length++;
  return Length;
}

// Tests Limit before reading, so a text without a terminator in its first Limit units gives Limit,
// and Text[Limit] is not read.
UINTN Text16Length(const CHAR16 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != 0)
    Length++;
  return Length;
}

BOOLEAN SameBytes(const VOID *Left, const VOID *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) return FALSE;
  }
  return TRUE;
}

// Copies upwards, so overlapping ranges need Target at or below Source.
VOID CopyBytes(VOID *Target, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Target);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; Index++)
    To[Index] = From[Index];
}

VOID ZeroBytes(VOID *Target, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Target);
  for (UINTN Index = 0; Index < Length; Index++)
    To[Index] = 0;
}

const char *StatusName(EFI_STATUS Status) {
  return FirmwareStatusText(Status);
}

} // namespace harness
