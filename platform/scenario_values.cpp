/*
 * Turns option text into typed values by comparing code units within a given length, so no
 * terminator is needed. Readers that accept names try the name first and then fall back to
 * ReadNumberText, the one parser of digits. A reader that refuses its text goes through
 * RefuseValue, which replaces the message and gives FALSE, so the caller can return that result at
 * once. Outputs count only after TRUE, since some are written before the last check.
 */
#include "platform/scenario_values.h"

#include "driver/driver.h"
#include "platform/ascii_name.h"
#include "platform/firmware_names.h"
#include "platform/gcd_map.h"

namespace platform {

namespace {

BOOLEAN Spells(OptionText Text, const char *Name) {
  return SpellsName(Text.Text, Text.Units, Name);
}

// Value is written only on success. The comparison with Base is what refuses '8' in octal text and
// 'a' in decimal text.
BOOLEAN DigitValue(CHAR16 Unit, UINT32 Base, UINT32 *Value) {
  UINT32 Digit;
  if (Unit >= u'0' && Unit <= u'9') {
    Digit = Unit - u'0';
  } else if (Unit >= u'a' && Unit <= u'f') {
    Digit = Unit - u'a' + 10;
  } else if (Unit >= u'A' && Unit <= u'F') {
    Digit = Unit - u'A' + 10;
  } else {
    return FALSE;
  }
  if (Digit >= Base) return FALSE;
  *Value = Digit;
  return TRUE;
}

// "Reason 'Text'" after What: "--fail-alloc '12abc' is not a number".
BOOLEAN RefuseValue(TextBuffer *Error, const char *What, OptionText Text, const char *Reason) {
  Error->Clear();
  Error->Append(What);
  Error->Append(" '");
  Error->AppendText16(Text.Text, Text.Units);
  Error->Append("' ");
  Error->Append(Reason);
  return FALSE;
}

// Indexed by the enum's numeric value, so the order matters; the assertion below checks only the
// count.
constexpr const char *GcdTypeNames[] = {"nonexistent", "reserved",      "system-memory", "mmio",
                                        "persistent",  "more-reliable", "unaccepted"};
static_assert(sizeof(GcdTypeNames) / sizeof(GcdTypeNames[0]) == EfiGcdMemoryTypeMaximum,
              "one name per GCD type");

// Searches backwards: asks FirmwareStatusName for each candidate's name and compares it with the
// text, so no second table of names is kept here. Codes without a name are skipped.
BOOLEAN FindStatus(OptionText Text, EFI_STATUS *Status) {
  for (UINT64 Code = 0; Code < 64; Code++) {
    const EFI_STATUS Candidates[] = {Code, EFI_ERROR_BIT | Code, EFI_NOT_AVAILABLE_YET};
    for (EFI_STATUS Candidate : Candidates) {
      const char *Name = FirmwareStatusName(Candidate);
      if (Name == nullptr || !Spells(Text, Name)) continue;
      *Status = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

BOOLEAN Refuse(TextBuffer *Error, const char *Reason, const OptionText *About) {
  Error->Clear();
  Error->Append(Reason);
  if (About != nullptr) {
    Error->Append(" '");
    Error->AppendText16(About->Text, About->Units);
    Error->Append("'");
  }
  return FALSE;
}

// Value is untouched unless the result is Number. A lone "0" has one unit and so stays decimal.
NumberRead ReadNumberText(OptionText Text, UINT64 *Value) {
  UINT32 Base = 10;
  UINTN At = 0;
  if (Text.Units >= 2 && Text.Text[0] == u'0' && (Text.Text[1] == u'x' || Text.Text[1] == u'X')) {
    Base = 16;
    At = 2;
  } else if (Text.Units >= 2 && Text.Text[0] == u'0') {
    Base = 8;
    At = 1;
  }
  // Catches empty text and a bare "0x", which have no digits left.
  if (At == Text.Units) return NumberRead::NotANumber;
  UINT64 Result = 0;
  BOOLEAN Overflow = FALSE;
  for (; At < Text.Units; At++) {
    UINT32 Digit;
    if (!DigitValue(Text.Text[At], Base, &Digit)) return NumberRead::NotANumber;
    // Tests before multiplying, as the product could wrap unnoticed. In decimal,
    // 1844674407370955161 may still take a 5, giving 2^64-1, but not a 6. The loop runs on after
    // an overflow so that a later bad digit still gives NotANumber.
    if (Result > (~0ULL - Digit) / Base) Overflow = TRUE;
    Result = Result * Base + Digit;
  }
  if (Overflow) return NumberRead::OutOfRange;
  *Value = Result;
  return NumberRead::Number;
}

BOOLEAN ReadNumber(OptionText Text, const char *What, UINT64 *Value, TextBuffer *Error) {
  switch (ReadNumberText(Text, Value)) {
  case NumberRead::Number:
    return TRUE;
  case NumberRead::OutOfRange:
    return RefuseValue(Error, What, Text, "is out of range (at most 2^64-1)");
  case NumberRead::NotANumber:
    break;
  }
  return RefuseValue(Error, What, Text, "is not a number");
}

// A number is taken as it stands, named or not; one too large gets the same reason as text that is
// no number.
BOOLEAN ReadStatus(OptionText Text, const char *What, EFI_STATUS *Status, TextBuffer *Error) {
  if (FindStatus(Text, Status)) return TRUE;
  if (ReadNumberText(Text, Status) == NumberRead::Number) return TRUE;
  return RefuseValue(Error, What, Text, "is neither an EFI_* status name nor a number");
}

const char *GcdTypeOptionName(EFI_GCD_MEMORY_TYPE Type) {
  return Type < EfiGcdMemoryTypeMaximum ? GcdTypeNames[Type] : nullptr;
}

BOOLEAN ReadGcdType(OptionText Text, EFI_GCD_MEMORY_TYPE *Type, TextBuffer *Error) {
  UINTN Named;
  if (FindName(Text.Text, Text.Units, GcdTypeNames, EfiGcdMemoryTypeMaximum, &Named)) {
    *Type = static_cast<EFI_GCD_MEMORY_TYPE>(Named);
    return TRUE;
  }
  // Held in 64 bits until the range check, so a large number cannot be cut down to a valid type by
  // the cast.
  UINT64 Value;
  const NumberRead Read = ReadNumberText(Text, &Value);
  if (Read == NumberRead::NotANumber)
    return RefuseValue(Error, "GCD type", Text, "is neither a GCD type name nor a number");
  if (Read == NumberRead::OutOfRange || Value >= EfiGcdMemoryTypeMaximum)
    return RefuseValue(Error, "GCD type", Text, "is not a PI GCD memory type");
  *Type = static_cast<EFI_GCD_MEMORY_TYPE>(Value);
  return TRUE;
}

// Base already holds the parsed number when no row matches, so it may change even on FALSE.
BOOLEAN ReadWindowBase(OptionText Text, const char *What, UINT64 *Base, TextBuffer *Error) {
  if (!ReadNumber(Text, What, Base, Error)) return FALSE;
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    if (Row.BaseAddress == *Base) return TRUE;
  }
  return RefuseValue(Error, What, Text, "is not the base of an MMIO window");
}

BOOLEAN ReadTpl(OptionText Text, EFI_TPL *Tpl, TextBuffer *Error) {
  static constexpr struct {
    const char *Name;
    EFI_TPL Tpl;
  } Names[] = {{"application", TPL_APPLICATION},
               {"callback", TPL_CALLBACK},
               {"notify", TPL_NOTIFY},
               {"high-level", TPL_HIGH_LEVEL}};
  for (const auto &Name : Names) {
    if (!Spells(Text, Name.Name)) continue;
    *Tpl = Name.Tpl;
    return TRUE;
  }
  const NumberRead Read = ReadNumberText(Text, Tpl);
  if (Read == NumberRead::NotANumber)
    return RefuseValue(Error, "TPL", Text, "is neither a TPL name nor a number");
  // Numbers between the named levels pass too: "10" gives 10.
  if (Read == NumberRead::OutOfRange || *Tpl < TPL_APPLICATION || *Tpl > TPL_HIGH_LEVEL)
    return RefuseValue(Error, "TPL", Text, "is outside 4..31");
  return TRUE;
}

// The halves point into Pair's text and live no longer than it. "A=B=C" gives "A" and "B=C"; "=B"
// and "A=" are refused.
BOOLEAN SplitPair(OptionText Pair, OptionText *Left, OptionText *Right) {
  for (UINTN Index = 0; Index < Pair.Units; Index++) {
    if (Pair.Text[Index] != u'=') continue;
    if (Index == 0 || Index + 1 == Pair.Units) return FALSE;
    *Left = OptionText{Pair.Text, Index};
    *Right = OptionText{Pair.Text + Index + 1, Pair.Units - Index - 1};
    return TRUE;
  }
  return FALSE;
}

} // namespace platform
