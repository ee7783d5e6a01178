// Every number and address parser over exactly sized text, against reference
// models: the rules of each parser written out plainly, the C library's
// strtoull where the two agree by definition, re-formatting of addresses and
// GUIDs. Outputs are filled with a pattern first, so a failed parse that
// writes anything is seen.
//
// Input: byte 0 picks the parser, byte 1 and 2 give counts where one is
// needed, the rest is the text, one byte per code unit (bytes from 0xF0 on
// stand for non-ASCII units whose low byte looks like a digit or a separator).
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/text_parse.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::ExactText;

constexpr UINT64 AllOnes = ~0ULL;
constexpr uint8_t Pattern = 0x5A;
constexpr UINTN PatternWord = 0x5A5A5A5A5A5A5A5AULL;

const char16_t Specials[16] = {0x0130, 0x0139, 0x0178, 0x0158, 0x0120, 0x0109, 0x012E, 0x013A,
                               0x012D, 0x0141, 0x0166, 0xFF10, 0x3000, 0x0966, 0xD800, 0xFFFF};

std::u16string Decode(const uint8_t *Bytes, size_t Size) {
  std::u16string Text;
  for (size_t Index = 0; Index < Size; Index++)
    Text +=
        Bytes[Index] < 0xF0 ? static_cast<char16_t>(Bytes[Index]) : Specials[Bytes[Index] - 0xF0];
  return Text;
}

bool IsDec(char16_t C) {
  return C >= u'0' && C <= u'9';
}
bool IsHex(char16_t C) {
  return IsDec(C) || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}
UINT64 HexValue(char16_t C) {
  return IsDec(C) ? C - u'0' : (C >= u'a' ? C - u'a' + 10 : C - u'A' + 10);
}
bool IsBlank(char16_t C) {
  return C == u' ' || C == u'\t';
}

// The text up to its terminator, as a parser sees it.
std::u16string Seen(const ExactText &Text) {
  return std::u16string(Text.Data());
}

struct Scan {
  UINT64 Value;
  EFI_STATUS Status;
  size_t End;
};

// The decimal and hex scans as their rules state them.
Scan ModelScan(const std::u16string &T, bool Hex) {
  size_t I = 0;
  while (I < T.size() && IsBlank(T[I]))
    I++;
  size_t Zeros = 0;
  while (I < T.size() && T[I] == u'0') {
    I++;
    Zeros++;
  }
  if (Hex && I < T.size() && (T[I] == u'x' || T[I] == u'X')) {
    if (Zeros == 0) return {0, EFI_SUCCESS, 0};
    I++;
  }
  const UINT64 Base = Hex ? 16 : 10;
  UINT64 Value = 0;
  for (; I < T.size() && (Hex ? IsHex(T[I]) : IsDec(T[I])); I++) {
    const UINT64 D = HexValue(T[I]);
    if (Value > (AllOnes - D) / Base) return {AllOnes, EFI_UNSUPPORTED, I};
    Value = Value * Base + D;
  }
  return {Value, EFI_SUCCESS, I};
}

bool AllOf(const std::u16string &T, bool (*Test)(char16_t)) {
  if (T.empty()) return false;
  for (char16_t C : T)
    if (!Test(C)) return false;
  return true;
}

// strtoull of a plain digit string, and whether it fitted.
bool Strtoull(const std::u16string &T, int Base, UINT64 *Value) {
  std::string Narrow(T.begin(), T.end());
  errno = 0;
  *Value = std::strtoull(Narrow.c_str(), nullptr, Base);
  return errno == 0;
}

void CheckStrict(const ExactText &Text, bool Hex) {
  const std::u16string T = Seen(Text);
  const Scan Want = ModelScan(T, Hex);
  auto Parse = Hex ? ParseHex : ParseDecimal;
  UINTN Value = PatternWord;
  CHAR16 *End = nullptr;
  FUZZ_CHECK(Parse(Text.Data(), &End, &Value) == Want.Status);
  FUZZ_CHECK(Value == Want.Value);
  FUZZ_CHECK(End == Text.Data() + Want.End);
  Value = PatternWord;
  FUZZ_CHECK(Parse(Text.Data(), nullptr, &Value) == Want.Status);
  FUZZ_CHECK(Value == Want.Value);
  // Null arguments are refused without writing.
  End = reinterpret_cast<CHAR16 *>(&Value);
  FUZZ_CHECK(Parse(Text.Data(), &End, nullptr) == EFI_INVALID_PARAMETER);
  FUZZ_CHECK(End == reinterpret_cast<CHAR16 *>(&Value));

  if (AllOf(T, Hex ? IsHex : IsDec)) {
    UINT64 Reference;
    if (Strtoull(T, Hex ? 16 : 10, &Reference)) {
      FUZZ_CHECK(Want.Status == EFI_SUCCESS && Want.Value == Reference);
    } else {
      FUZZ_CHECK(Want.Status == EFI_UNSUPPORTED && Want.Value == AllOnes);
    }
  }
}

UINT64 ModelAuto(const std::u16string &T) {
  size_t I = 0;
  while (I < T.size() && T[I] == u' ')
    I++;
  while (I < T.size() && T[I] == u'0')
    I++;
  const bool Hex = I < T.size() && (T[I] == u'x' || T[I] == u'X');
  return ModelScan(T, Hex).Value;
}

void CheckValueParsers(const ExactText &Text) {
  const std::u16string T = Seen(Text);
  FUZZ_CHECK(ParseHex64(Text.Data()) == ModelScan(T, true).Value);
  const UINT64 Auto = ModelAuto(T);
  FUZZ_CHECK(ParseUintAuto(Text.Data()) == Auto);
  UINT64 Auto64 = PatternWord;
  ParseUint64Auto(Text.Data(), &Auto64);
  FUZZ_CHECK(Auto64 == Auto);

  UINT64 Reference;
  if (AllOf(T, IsDec) && Strtoull(T, 10, &Reference)) FUZZ_CHECK(Auto == Reference);
  if (T.size() > 2 && T[0] == u'0' && (T[1] == u'x' || T[1] == u'X') && AllOf(T.substr(2), IsHex) &&
      Strtoull(T, 16, &Reference))
    FUZZ_CHECK(Auto == Reference);
}

void CheckBoundedStrLen(const ExactText &Text, UINTN MaxCount) {
  const size_t Length = Seen(Text).size();
  // MaxCount may run past the block: the count must stop at the terminator.
  FUZZ_CHECK(BoundedStrLen(Text.Data(), MaxCount) == std::min<size_t>(Length, MaxCount));
  FUZZ_CHECK(BoundedStrLen(nullptr, MaxCount) == 0);
}

// Octets of a text that is exactly the canonical dotted form, or false.
bool CanonicalIpv4(const std::u16string &T, uint8_t Octets[4]) {
  size_t I = 0;
  for (int Octet = 0; Octet < 4; Octet++) {
    if (Octet) {
      if (I >= T.size() || T[I] != u'.') return false;
      I++;
    }
    const size_t Start = I;
    unsigned Value = 0;
    while (I < T.size() && IsDec(T[I]) && I - Start < 4)
      Value = Value * 10 + (T[I++] - u'0');
    if (I == Start || I - Start > 3 || Value > 255) return false;
    if (I - Start > 1 && T[Start] == u'0') return false;
    Octets[Octet] = static_cast<uint8_t>(Value);
  }
  return I == T.size();
}

std::u16string FormatIpv4(const uint8_t Octets[4]) {
  std::string Text;
  for (int Index = 0; Index < 4; Index++)
    Text += (Index ? "." : "") + std::to_string(Octets[Index]);
  return fuzz::Widen(Text);
}

void CheckIpv4(const ExactText &Text) {
  const std::u16string T = Seen(Text);
  EFI_IPv4_ADDRESS Address;
  std::memset(&Address, Pattern, sizeof(Address));
  const EFI_STATUS Status = ParseIpv4Address(Text.Data(), &Address);
  FUZZ_CHECK(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED);
  uint8_t Octets[4];
  if (CanonicalIpv4(T, Octets)) {
    FUZZ_CHECK(Status == EFI_SUCCESS);
    FUZZ_CHECK(FormatIpv4(Address.Addr) == T);
  }
  if (Status != EFI_SUCCESS) {
    for (uint8_t Byte : Address.Addr)
      FUZZ_CHECK(Byte == Pattern);
    return;
  }
  // A success starts with four dotted decimal octets that give the address.
  size_t I = 0;
  for (int Octet = 0; Octet < 4; Octet++) {
    if (Octet) {
      FUZZ_CHECK(I < T.size() && T[I] == u'.');
      I++;
    }
    FUZZ_CHECK(I < T.size() && IsDec(T[I]));
    const Scan Item = ModelScan(T.substr(I), false);
    FUZZ_CHECK(Item.Status == EFI_SUCCESS && Item.Value == Address.Addr[Octet]);
    I += Item.End;
  }
  FUZZ_CHECK(ParseIpv4Address(Text.Data(), nullptr) == EFI_INVALID_PARAMETER);
}

// Groups of an IPv6 text made only of groups of 1 to 4 hex digits, ':' and at
// most one '::'; false for any other text.
bool CleanIpv6(const std::u16string &T, std::vector<uint16_t> &Before, std::vector<uint16_t> &After,
               bool &Compressed) {
  Compressed = false;
  size_t I = 0;
  std::vector<uint16_t> *Groups = &Before;
  if (T.compare(0, 2, u"::") == 0) {
    Compressed = true;
    Groups = &After;
    I = 2;
  }
  while (I < T.size()) {
    const size_t Start = I;
    uint32_t Value = 0;
    while (I < T.size() && IsHex(T[I]))
      Value = Value * 16 + HexValue(T[I++]);
    if (I == Start || I - Start > 4) return false;
    Groups->push_back(static_cast<uint16_t>(Value));
    if (I == T.size()) break;
    if (T[I] != u':') return false;
    I++;
    if (I < T.size() && T[I] == u':') {
      if (Compressed) return false;
      Compressed = true;
      Groups = &After;
      I++;
    } else if (I == T.size()) {
      return false; // a single trailing ':'
    }
  }
  return !T.empty();
}

void CheckIpv6(const ExactText &Text) {
  const std::u16string T = Seen(Text);
  EFI_IPv6_ADDRESS Address;
  std::memset(&Address, Pattern, sizeof(Address));
  const EFI_STATUS Status = ParseIpv6Address(Text.Data(), &Address);
  FUZZ_CHECK(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED);
  if (Status != EFI_SUCCESS) {
    for (uint8_t Byte : Address.Addr)
      FUZZ_CHECK(Byte == Pattern);
  }
  std::vector<uint16_t> Before, After;
  bool Compressed;
  if (!CleanIpv6(T, Before, After, Compressed)) return;
  const size_t Groups = Before.size() + After.size();
  // Past eight groups the rest is ignored (a '::' after the eighth too): not modelled here.
  if (Groups > 8 || (Compressed && Before.size() == 8)) return;
  const bool Valid = Compressed ? Groups <= 7 : Groups == 8;
  FUZZ_CHECK((Status == EFI_SUCCESS) == Valid);
  if (!Valid) return;
  std::vector<uint16_t> Words(Before);
  Words.resize(8 - After.size(), 0);
  Words.insert(Words.end(), After.begin(), After.end());
  for (size_t Index = 0; Index < 8; Index++) {
    FUZZ_CHECK(Address.Addr[2 * Index] == Words[Index] >> 8);
    FUZZ_CHECK(Address.Addr[2 * Index + 1] == (Words[Index] & 0xFF));
  }
}

void CheckGuid(const ExactText &Text) {
  const std::u16string T = Seen(Text);
  EFI_GUID Guid;
  std::memset(&Guid, Pattern, sizeof(Guid));
  const EFI_STATUS Status = ParseGuid(Text.Data(), &Guid);
  bool Form = T.size() >= 36;
  for (size_t I = 0; Form && I < 36; I++)
    Form = (I == 8 || I == 13 || I == 18 || I == 23) ? T[I] == u'-' : IsHex(T[I]);
  FUZZ_CHECK(Status == (Form ? EFI_SUCCESS : EFI_UNSUPPORTED));
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Guid);
  if (!Form) {
    for (size_t I = 0; I < sizeof(Guid); I++)
      FUZZ_CHECK(Bytes[I] == Pattern);
    return;
  }
  // Round trip: the registry form of the result is the text, case aside.
  char Formatted[40];
  std::snprintf(Formatted, sizeof(Formatted), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
                Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  for (size_t I = 0; I < 36; I++) {
    const char16_t C = T[I] >= u'a' && T[I] <= u'f' ? T[I] - 0x20 : T[I];
    FUZZ_CHECK(C == static_cast<char16_t>(Formatted[I]));
  }
  FUZZ_CHECK(ParseGuid(Text.Data(), nullptr) == EFI_INVALID_PARAMETER);
}

void CheckHexBytes(const ExactText &Text, UINTN Length, UINTN MaxBufferSize) {
  const std::u16string T = Seen(Text);
  // A block of exactly MaxBufferSize bytes: a write past it is caught.
  std::unique_ptr<uint8_t[]> Buffer(new uint8_t[MaxBufferSize + 1]);
  uint8_t *Out = Buffer.get() + 1; // odd address on purpose; the byte before is a sentinel
  std::memset(Buffer.get(), Pattern, MaxBufferSize + 1);
  const EFI_STATUS Status = ParseHexBytes(Text.Data(), Length, Out, MaxBufferSize);

  EFI_STATUS Want = EFI_SUCCESS;
  if (Length > 1000000 || Length % 2 != 0)
    Want = EFI_INVALID_PARAMETER;
  else if (MaxBufferSize < Length / 2)
    Want = EFI_BUFFER_TOO_SMALL;
  else {
    for (size_t I = 0; I < Length && Want == EFI_SUCCESS; I++)
      if (I >= T.size() || !IsHex(T[I])) Want = EFI_UNSUPPORTED;
  }
  FUZZ_CHECK(Status == Want);
  FUZZ_CHECK(Buffer[0] == Pattern);
  const size_t Written = Want == EFI_SUCCESS ? Length / 2 : 0;
  for (size_t I = 0; I < MaxBufferSize; I++) {
    const uint8_t Expect =
        I < Written ? static_cast<uint8_t>(HexValue(T[2 * I]) << 4 | HexValue(T[2 * I + 1]))
                    : Pattern;
    FUZZ_CHECK(Out[I] == Expect);
  }
  FUZZ_CHECK(ParseHexBytes(nullptr, Length, Out, MaxBufferSize) == EFI_INVALID_PARAMETER);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 3) return 0;
  const ExactText Text(Decode(Data + 3, Size - 3));
  const std::u16string Before = Text.Now();
  switch (Data[0] % 9) {
  case 0:
    CheckStrict(Text, false);
    break;
  case 1:
    CheckStrict(Text, true);
    break;
  case 2:
    CheckValueParsers(Text);
    break;
  case 3:
    CheckIpv4(Text);
    break;
  case 4:
    CheckIpv6(Text);
    break;
  case 5:
    CheckGuid(Text);
    break;
  case 6:
    CheckHexBytes(Text, Data[1] % 80, Data[2] % 48);
    break;
  case 7:
    CheckBoundedStrLen(Text, Data[1] | Data[2] << 8);
    break;
  default:
    for (char16_t C : std::u16string(u"0123456789abcdefABCDEF"))
      FUZZ_CHECK(HexDigitValue(C) == HexValue(C));
    CheckValueParsers(Text);
    break;
  }
  FUZZ_CHECK(Text.Now() == Before);
  return 0;
}
