// The values the scenario options take, read from CHAR16 text: numbers,
// statuses, GCD types, window bases, TPLs and pairs. Each reader gives a
// one-line reason on failure; What names the value in it.
#pragma once

#include "driver/firmware_services.h"
#include "platform/text_buffer.h"

namespace platform {

// Units code units of an option's text, not terminated.
struct OptionText {
  const CHAR16 *Text;
  UINTN Units;
};

enum class NumberRead : UINT8 { Number, NotANumber, OutOfRange };
// "0x1F" hex, "017" octal, decimal otherwise, as strtoull reads them with
// base 0; the whole text is the number and it fits 64 bits.
NumberRead ReadNumberText(OptionText Text, UINT64 *Value);
BOOLEAN ReadNumber(OptionText Text, const char *What, UINT64 *Value, TextBuffer *Error);

// A status by its EFI_* name (as reports name it) or as a number.
BOOLEAN ReadStatus(OptionText Text, const char *What, EFI_STATUS *Status, TextBuffer *Error);
// nonexistent, reserved, system-memory, mmio, persistent, more-reliable,
// unaccepted or a number below 7.
BOOLEAN ReadGcdType(OptionText Text, EFI_GCD_MEMORY_TYPE *Type, TextBuffer *Error);
// The name ReadGcdType takes for Type; null past the PI types.
const char *GcdTypeOptionName(EFI_GCD_MEMORY_TYPE Type);
// The base of a window of the driver's MMIO table; its length comes from there.
BOOLEAN ReadWindowBase(OptionText Text, const char *What, UINT64 *Base, TextBuffer *Error);
// application, callback, notify, high-level or a number from 4 to 31.
BOOLEAN ReadTpl(OptionText Text, EFI_TPL *Tpl, TextBuffer *Error);
// "LEFT=RIGHT" split at the first '='; both sides not empty.
BOOLEAN SplitPair(OptionText Pair, OptionText *Left, OptionText *Right);

// Clears Error to "Reason" or "Reason 'Text'"; gives FALSE.
BOOLEAN Refuse(TextBuffer *Error, const char *Reason, const OptionText *About = nullptr);

} // namespace platform
