// A bounded ASCII text under construction, freestanding: the one-line reasons
// of the scenario parser and the harness's console lines are built in it.
#pragma once

#include "uefi/base_types.h"

namespace platform {

// What does not fit is dropped.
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
