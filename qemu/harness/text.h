// Freestanding text and byte helpers of the harness; they build hosted too,
// so the host tests run the very code the harness runs.
#pragma once

#include "driver/firmware_services.h"

namespace harness {

UINTN AsciiLength(const char *Text);
UINTN Text16Length(const CHAR16 *Text, UINTN Limit);
BOOLEAN SameBytes(const VOID *Left, const VOID *Right, UINTN Length);
BOOLEAN SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);
VOID CopyBytes(VOID *Target, const VOID *Source, UINTN Length);
VOID ZeroBytes(VOID *Target, UINTN Length);

// A bounded ASCII text under construction; what does not fit is dropped.
struct TextBuffer {
  static constexpr UINTN Capacity = 200;
  char Text[Capacity + 1];
  UINTN Length;

  VOID Clear();
  VOID Append(const char *Part);
  VOID AppendText16(const CHAR16 *Part, UINTN Units); // non-ASCII units become '?'
  VOID AppendDecimal(UINT64 Value);
  VOID AppendHex(UINT64 Value); // 0x followed by upper-case digits
};

// "0x1F" hex, "017" octal, decimal otherwise, as strtoull with base 0; the
// whole text must be the number and it must fit 64 bits.
BOOLEAN ParseNumber(const CHAR16 *Text, UINTN Units, UINT64 *Value);

// GUID names as the simulator gives them, or null for a GUID it does not name.
const char *KnownGuidName(const EFI_GUID &Guid);
// Registry form, upper case, 36 characters and a terminator.
VOID FormatGuid(const EFI_GUID &Guid, char Text[37]);
// Status names as dxesim gives them ("EFI_SUCCESS", "unknown error", ...).
const char *StatusName(EFI_STATUS Status);

} // namespace harness
