// A bounded ASCII text under construction, freestanding: what does not fit
// is dropped.
#pragma once

#include "uefi/base_types.h"

namespace platform {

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

} // namespace platform
