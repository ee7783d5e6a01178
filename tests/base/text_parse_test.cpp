/*
 * Checks the text parsers for numbers, IPv4 and IPv6 addresses, GUIDs and hex bytes, mostly
 * through tables of text and expected result. The strict number parsers report value, status and
 * stopping point, and the fixture's helpers check these in one place, while the plain value forms
 * have only their result to show. Outputs are filled with a marker before a call, so a test can
 * tell a written result from one left alone. Several buffers are sized exactly, so that a
 * sanitizer build reports a read past the end.
 */
#include "base/text_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/testing/pool_environment.h"

using testing_env::BytesOf;
using testing_env::HexBytes;

namespace {

// The largest 64-bit value, and also what the parsers give on overflow; in the strict forms only
// the status tells the two apart.
constexpr UINT64 AllOnes = 0xFFFFFFFFFFFFFFFFULL;
// A value that no case expects as a result, so finding it afterwards means the parser wrote
// nothing.
constexpr UINTN Untouched = 0x5A5A5A5A5A5A5A5AULL;

// Makes a wide text printable for failure messages; a character from 0x80 up becomes a question
// mark.
std::string Show(const char16_t *Text) {
  std::string Ascii;
  for (; *Text != 0; Text++)
    Ascii += *Text < 0x80 ? static_cast<char>(*Text) : '?';
  return "text '" + Ascii + "'";
}

// A strict parse: value, status, and where it stopped (offset from the text).
struct StrictCase {
  const char16_t *Text;
  UINT64 Value;
  EFI_STATUS Status;
  size_t End;
};

using StrictParser = EFI_STATUS (*)(const CHAR16 *, CHAR16 **, UINTN *);

// Shared by every number parser: the checks of the strict form, the long
// texts at and past the limit, and the value forms.
class TextParseNumbers : public ::testing::Test {
protected:
  // Runs each case twice, with and without an end pointer, since that pointer is optional and must
  // not change the value or status. The value is refilled in between, so the first run's result
  // cannot pass for the second's.
  static void ExpectStrict(StrictParser Parse, const StrictCase &Case) {
    SCOPED_TRACE(Show(Case.Text));
    UINTN Value = Untouched;
    CHAR16 *End = nullptr;
    EXPECT_EQ(Parse(Case.Text, &End, &Value), Case.Status);
    EXPECT_EQ(Value, Case.Value);
    // Stops here if the end was never written, because the subtraction below needs a pointer into
    // the text.
    ASSERT_NE(End, nullptr);
    EXPECT_EQ(static_cast<size_t>(End - Case.Text), Case.End);
    // No end pointer: the same value and status.
    Value = Untouched;
    EXPECT_EQ(Parse(Case.Text, nullptr, &Value), Case.Status);
    EXPECT_EQ(Value, Case.Value);
  }

  // Refused outright: neither output is written.
  static void ExpectRefused(StrictParser Parse, const CHAR16 *Text) {
    UINTN Value = Untouched;
    // Any recognisable non-null address will do; it is only compared, never read through.
    CHAR16 *End = reinterpret_cast<CHAR16 *>(&Value);
    EXPECT_EQ(Parse(Text, &End, &Value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Value, Untouched);
    EXPECT_EQ(End, reinterpret_cast<CHAR16 *>(&Value));
  }

  // Length characters, terminated: zeros then a final '7', so a parse that
  // reads it all gives 7.
  static std::u16string LongNumber(size_t Length) {
    // Leading zeros keep the value at 7 in decimal and hex however long the text gets, so only the
    // length is tested. Length must be at least 1, as there has to be a last character to replace.
    std::u16string Text(Length, u'0');
    Text.back() = u'7';
    return Text;
  }

  static UINT64 Auto64(const CHAR16 *Text) {
    // Starts from the marker, so a refused text that should give 0 fails the test if the parser
    // leaves the output unwritten.
    UINT64 Value = Untouched;
    ParseUint64Auto(Text, &Value);
    return Value;
  }
};

// The result is the smaller of the text's length and the given maximum, and null counts as empty.
TEST_F(TextParseNumbers, BoundedStrLen) {
  EXPECT_EQ(BoundedStrLen(nullptr, 5), 0u);
  EXPECT_EQ(BoundedStrLen(u"abc", 0), 0u);
  EXPECT_EQ(BoundedStrLen(u"abc", 10), 3u);
  EXPECT_EQ(BoundedStrLen(u"abc", 3), 3u);
  EXPECT_EQ(BoundedStrLen(u"abc", 2), 2u);
  EXPECT_EQ(BoundedStrLen(u"", 4), 0u);
  // No terminator at all: the sanitizer catches a read past MaxCount.
  std::vector<CHAR16> Unterminated(3, u'a');
  EXPECT_EQ(BoundedStrLen(Unterminated.data(), 3), 3u);
}

TEST_F(TextParseNumbers, HexDigitValue) {
  const struct {
    CHAR16 Char;
    UINTN Value;
  } Cases[] = {{u'0', 0},  {u'5', 5},  {u'9', 9},  {u'a', 10}, {u'A', 10},
               {u'c', 12}, {u'D', 13}, {u'f', 15}, {u'F', 15}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(static_cast<char>(Case.Char));
    EXPECT_EQ(HexDigitValue(Case.Char), Case.Value);
  }
}

TEST_F(TextParseNumbers, Decimal) {
  // Leading spaces and tabs are skipped, and the end is the offset of the first character not
  // used: in "  007z" two blanks and three digits give 5. A text without digits is not an error
  // but 0 with success. On overflow the end stays on the digit that did not fit: the first 19
  // digits of 18446744073709551616 still fit and the last goes one past the maximum, hence 19.
  // With one more digit after the maximum itself it is 20.
  const StrictCase Cases[] = {
      {u"  007z", 7, EFI_SUCCESS, 5},
      {u"", 0, EFI_SUCCESS, 0},
      {u"  00", 0, EFI_SUCCESS, 4},
      {u"\t 12 3", 12, EFI_SUCCESS, 4},
      {u"abc", 0, EFI_SUCCESS, 0},
      {u"+5", 0, EFI_SUCCESS, 0},
      {u"0x10", 0, EFI_SUCCESS, 1},
      {u"12a", 12, EFI_SUCCESS, 2},
      {u"\xFF11", 0, EFI_SUCCESS, 0}, // a full-width digit is not a digit
      {u"18446744073709551615", AllOnes, EFI_SUCCESS, 20},
      {u"000018446744073709551615", AllOnes, EFI_SUCCESS, 24},
      {u"18446744073709551614", AllOnes - 1, EFI_SUCCESS, 20},
      {u"18446744073709551616", AllOnes, EFI_UNSUPPORTED, 19},
      {u"18446744073709551620", AllOnes, EFI_UNSUPPORTED, 19},
      {u"99999999999999999999", AllOnes, EFI_UNSUPPORTED, 19},
      {u"184467440737095516150", AllOnes, EFI_UNSUPPORTED, 20},
  };
  for (const auto &Case : Cases)
    ExpectStrict(ParseDecimal, Case);
}

TEST_F(TextParseNumbers, Hex) {
  // An 'x' counts as a prefix only after a zero, so "x1F" stops at once, while "00x10" reads as
  // 0x10. The prefix works once: "0x0x1" stops at the second 'x', offset 3. Sixteen significant
  // digits fill 64 bits, so a seventeenth overflows, at offset 16 without a prefix and 18 with
  // one.
  const StrictCase Cases[] = {
      {u"0x1f", 0x1F, EFI_SUCCESS, 4},
      {u" 0X1F", 0x1F, EFI_SUCCESS, 5},
      {u"\t0x10", 0x10, EFI_SUCCESS, 5},
      {u"x1F", 0, EFI_SUCCESS, 0},
      {u" x1F", 0, EFI_SUCCESS, 0},
      {u"00x10", 0x10, EFI_SUCCESS, 5},
      {u"0x", 0, EFI_SUCCESS, 2},
      {u"0xg", 0, EFI_SUCCESS, 2},
      {u"0x0x1", 0, EFI_SUCCESS, 3},
      {u"1x2", 1, EFI_SUCCESS, 1},
      {u"aBcD:", 0xABCD, EFI_SUCCESS, 4},
      {u"12G", 0x12, EFI_SUCCESS, 2},
      {u"", 0, EFI_SUCCESS, 0},
      {u"FFFFFFFFFFFFFFFF", AllOnes, EFI_SUCCESS, 16},
      {u"0000FFFFFFFFFFFFFFFF", AllOnes, EFI_SUCCESS, 20},
      {u"0x0000FFFFFFFFFFFFFFFF", AllOnes, EFI_SUCCESS, 22},
      {u"10000000000000000", AllOnes, EFI_UNSUPPORTED, 16},
      {u"0x1FFFFFFFFFFFFFFFF", AllOnes, EFI_UNSUPPORTED, 18},
  };
  for (const auto &Case : Cases)
    ExpectStrict(ParseHex, Case);
}

TEST_F(TextParseNumbers, StrictRefusesNullArguments) {
  for (StrictParser Parse : {ParseDecimal, ParseHex}) {
    ExpectRefused(Parse, nullptr);
    CHAR16 *End = nullptr;
    // A missing value pointer is refused before the end pointer is written, even though the text
    // itself is good.
    EXPECT_EQ(Parse(u"12", &End, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(End, nullptr);
  }
}

TEST_F(TextParseNumbers, TextLengthLimit) {
  // The limit is inclusive: a text of exactly MaxParseTextLength characters is parsed, one more is
  // refused.
  std::u16string AtLimit = LongNumber(MaxParseTextLength);
  std::u16string PastLimit = LongNumber(MaxParseTextLength + 1);
  for (StrictParser Parse : {ParseDecimal, ParseHex}) {
    ExpectStrict(Parse, {AtLimit.c_str(), 7, EFI_SUCCESS, MaxParseTextLength});
    ExpectRefused(Parse, PastLimit.c_str());
  }
  EXPECT_EQ(ParseHex64(AtLimit.c_str()), 7u);
  EXPECT_EQ(ParseUintAuto(AtLimit.c_str()), 7u);
  EXPECT_EQ(Auto64(AtLimit.c_str()), 7u);
  // The value forms have no status, so a refused text gives 0, just like a text without digits.
  EXPECT_EQ(ParseHex64(PastLimit.c_str()), 0u);
  EXPECT_EQ(ParseUintAuto(PastLimit.c_str()), 0u);
  EXPECT_EQ(Auto64(PastLimit.c_str()), 0u);
  // The prefix counts towards the length: 2 + (MaxParseTextLength - 1) is one character too many.
  std::u16string HexPastLimit = u"0x" + LongNumber(MaxParseTextLength - 1);
  EXPECT_EQ(ParseUintAuto(HexPastLimit.c_str()), 0u);
}

TEST_F(TextParseNumbers, UnterminatedTextIsReadOnlyUpToTheLimit) {
  // Exactly MaxParseTextLength + 1 digits and no terminator: the sanitizer
  // reports any read past the end of this buffer.
  std::vector<CHAR16> Digits(MaxParseTextLength + 1, u'1');
  // This many ones would also overflow 64 bits, so getting a refusal instead of AllOnes with
  // EFI_UNSUPPORTED shows that the length is judged first.
  ExpectRefused(ParseDecimal, Digits.data());
  ExpectRefused(ParseHex, Digits.data());
  EXPECT_EQ(ParseHex64(Digits.data()), 0u);
  EXPECT_EQ(ParseUintAuto(Digits.data()), 0u);
}

TEST_F(TextParseNumbers, Hex64) {
  // Without a status, overflow can only be seen as the largest value: seventeen digits give the
  // same AllOnes as sixteen f's. The prefix rules match those of ParseHex.
  const struct {
    const char16_t *Text;
    UINT64 Value;
  } Cases[] = {
      {u"0x1f", 0x1F},
      {u"  0X1F", 0x1F},
      {u"x1F", 0},
      {u" x1F", 0},
      {u"00x10", 0x10},
      {u"", 0},
      {u"zz", 0},
      {u"ffffffffffffffff", AllOnes},
      {u"00000000ffffffffffffffff", AllOnes},
      {u"10000000000000000", AllOnes},
      {u"123456789abcdef0 ", 0x123456789ABCDEF0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EXPECT_EQ(ParseHex64(Case.Text), Case.Value);
  }
  EXPECT_EQ(ParseHex64(nullptr), 0u);
}

TEST_F(TextParseNumbers, AutoBase) {
  // The base is picked by looking ahead for an 'x' past spaces and zeros, so "010" is decimal ten,
  // not octal, and "00x10" is hex. Overflow gives AllOnes in either base.
  const struct {
    const char16_t *Text;
    UINT64 Value;
  } Cases[] = {
      {u"0x10", 16},
      {u"0X1f", 31},
      {u"010", 10},
      {u"  0x10", 16},
      {u"\t0x10", 0}, // the look-ahead stops at the tab: decimal, stops at 'x'
      {u"\t12", 12},
      {u"00x10", 16},
      {u" x10", 0}, // hex chosen, but no '0' before the 'x'
      {u"x10", 0},
      {u" 0 x10", 0},
      {u"12abc", 12},
      {u"0xabc", 0xABC},
      {u"", 0},
      {u"18446744073709551615", AllOnes},
      {u"18446744073709551616", AllOnes},
      {u"0x10000000000000000", AllOnes},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EXPECT_EQ(ParseUintAuto(Case.Text), Case.Value);
    // The two functions return their result differently but must agree on each text.
    EXPECT_EQ(Auto64(Case.Text), Case.Value);
  }
  EXPECT_EQ(ParseUintAuto(nullptr), 0u);
  EXPECT_EQ(Auto64(nullptr), 0u);
  ParseUint64Auto(u"5", nullptr); // must not crash
}

// Address, GUID and byte parsers: the output is written whole on success and
// untouched on failure, so every case starts from a filled buffer.
constexpr uint8_t Fill = 0xEE;

// Used for addresses and GUIDs alike. Bytes is null in the failing cases, where the output must
// still hold the fill byte throughout.
struct AddressCase {
  const char16_t *Text;
  EFI_STATUS Status;
  const char *Bytes; // expected output on success
};

TEST(TextParseIpv4, Forms) {
  // Four decimal parts of at most 255 are needed, and leading zeros do not make them octal. What
  // follows the fourth part is ignored, except that a number after a slash must not exceed 32;
  // this holds for each slash, so "/24/33" fails on the second. A slash with nothing behind it is
  // accepted.
  const AddressCase Cases[] = {
      {u"192.168.0.1", EFI_SUCCESS, "C0 A8 00 01"},
      {u"01.02.003.4", EFI_SUCCESS, "01 02 03 04"},
      {u"0.0.0.0", EFI_SUCCESS, "00 00 00 00"},
      {u"255.255.255.255", EFI_SUCCESS, "FF FF FF FF"},
      {u"1.2.3.4.5", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3.4/", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3.4/32", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3.4/0", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3.4/24/8", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3.4 x", EFI_SUCCESS, "01 02 03 04"},
      {u"1.2.3", EFI_UNSUPPORTED, nullptr},
      {u"1.2.3.", EFI_UNSUPPORTED, nullptr},
      {u"1..2.3", EFI_UNSUPPORTED, nullptr},
      {u" 1.2.3.4", EFI_UNSUPPORTED, nullptr},
      {u"256.1.1.1", EFI_UNSUPPORTED, nullptr},
      {u"1.2.3.256", EFI_UNSUPPORTED, nullptr},
      {u"1.2.3.4/33", EFI_UNSUPPORTED, nullptr},
      {u"1.2.3.4/24/33", EFI_UNSUPPORTED, nullptr},
      {u"1.2.3.18446744073709551616", EFI_UNSUPPORTED, nullptr},
      {u"1,2,3,4", EFI_UNSUPPORTED, nullptr},
      {u"", EFI_UNSUPPORTED, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EFI_IPv4_ADDRESS Address;
    std::memset(&Address, Fill, sizeof(Address));
    EXPECT_EQ(ParseIpv4Address(Case.Text, &Address), Case.Status);
    std::vector<uint8_t> Expected =
        Case.Bytes ? HexBytes(Case.Bytes) : std::vector<uint8_t>(sizeof(Address), Fill);
    EXPECT_EQ(BytesOf(&Address, sizeof(Address)), Expected);
  }
}

TEST(TextParseIpv4, NullArguments) {
  EFI_IPv4_ADDRESS Address;
  EXPECT_EQ(ParseIpv4Address(nullptr, &Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseIpv4Address(u"1.2.3.4", nullptr), EFI_INVALID_PARAMETER);
}

TEST(TextParseIpv6, Forms) {
  const AddressCase Cases[] = {
      {u"::", EFI_SUCCESS, "00000000 00000000 00000000 00000000"},
      {u"::1", EFI_SUCCESS, "00000000 00000000 00000000 00000001"},
      {u"1::", EFI_SUCCESS, "00010000 00000000 00000000 00000000"},
      {u"fe80::1/64", EFI_SUCCESS, "FE800000 00000000 00000000 00000001"},
      {u"1:2:3:4:5:6:7:8", EFI_SUCCESS, "00010002 00030004 00050006 00070008"},
      {u"1:2:3:4:5:6:7:8/128", EFI_SUCCESS, "00010002 00030004 00050006 00070008"},
      {u"1:2:3:4:5:6:7:8:9", EFI_SUCCESS, "00010002 00030004 00050006 00070008"},
      {u"ABCD:ef01:2345:6789:abcd:EF01:2345:6789", EFI_SUCCESS,
       "ABCDEF01 23456789 ABCDEF01 23456789"},
      {u"1::2:3:4:5:6:7", EFI_SUCCESS, "00010000 00020003 00040005 00060007"},
      {u"1:2:3:4:5:6:7::", EFI_SUCCESS, "00010002 00030004 00050006 00070000"},
      {u"0x1::", EFI_SUCCESS, "00010000 00000000 00000000 00000000"},
      {u"1:::2", EFI_SUCCESS, "00010000 00000000 00000000 00000000"},
      {u"fe80::1%1", EFI_SUCCESS, "FE800000 00000000 00000000 00000001"},
      {u"::ffff:1.2.3.4", EFI_SUCCESS, "00000000 00000000 00000000 FFFF0001"},
      {u"::/128", EFI_SUCCESS, "00000000 00000000 00000000 00000000"},
      {u"0001:02:003::", EFI_SUCCESS, "00010002 00030000 00000000 00000000"},
      {u"1:2:3:4:5:6:7", EFI_UNSUPPORTED, nullptr},
      {u"1::2:3:4:5:6:7:8", EFI_UNSUPPORTED, nullptr},
      {u"::1:2:3:4:5:6:7:8", EFI_UNSUPPORTED, nullptr},
      {u"1::2::3", EFI_UNSUPPORTED, nullptr},
      {u":1::", EFI_UNSUPPORTED, nullptr},
      {u":", EFI_UNSUPPORTED, nullptr},
      {u"1:", EFI_UNSUPPORTED, nullptr},
      {u"12345::", EFI_UNSUPPORTED, nullptr},
      {u"00001::", EFI_UNSUPPORTED, nullptr},
      {u"::/129", EFI_UNSUPPORTED, nullptr},
      {u"::/a", EFI_UNSUPPORTED, nullptr},
      {u"fe80::/", EFI_UNSUPPORTED, nullptr},
      {u"1:2:3:4:5:6:7:8/", EFI_UNSUPPORTED, nullptr},
      {u"g::", EFI_UNSUPPORTED, nullptr},
      {u"", EFI_UNSUPPORTED, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    EFI_IPv6_ADDRESS Address;
    std::memset(&Address, Fill, sizeof(Address));
    EXPECT_EQ(ParseIpv6Address(Case.Text, &Address), Case.Status);
    std::vector<uint8_t> Expected =
        Case.Bytes ? HexBytes(Case.Bytes) : std::vector<uint8_t>(sizeof(Address), Fill);
    // As in the IPv4 test, a refused text must leave all sixteen bytes at the fill value, even
    // when its first groups were good.
    EXPECT_EQ(BytesOf(&Address, sizeof(Address)), Expected);
  }
}

TEST(TextParseIpv6, NullArguments) {
  EFI_IPv6_ADDRESS Address;
  EXPECT_EQ(ParseIpv6Address(nullptr, &Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseIpv6Address(u"::", nullptr), EFI_INVALID_PARAMETER);
}

TEST(TextParseGuid, Forms) {
  // The first three fields are stored low byte first, so EC87D643 becomes 43 D6 87 EC, while the
  // last eight bytes keep the order of the text.
  const char *SetupGuid = "43 D6 87 EC A4 EB B5 4B A1 E5 3F 3E 36 B2 0D A9";
  // The dashes must stand exactly where expected and no other separator will do. Text after the
  // last digit is ignored, so a closing brace passes, but an opening brace is refused.
  const AddressCase Cases[] = {
      {u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", EFI_SUCCESS, SetupGuid},
      {u"ec87d643-eba4-4bb5-a1e5-3f3e36b20da9", EFI_SUCCESS, SetupGuid},
      {u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}xyz", EFI_SUCCESS, SetupGuid},
      {u"00000001-0002-0003-0405-060708090A0B", EFI_SUCCESS,
       "01 00 00 00 02 00 03 00 04 05 06 07 08 09 0A 0B"},
      {u"{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4-4BB5-A1E5", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643EBA4-4BB5-A1E5-3F3E36B20DA9", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4_4BB5-A1E5-3F3E36B20DA9", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4-4BB5:A1E5-3F3E36B20DA9", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4-4BB5-A1E5 3F3E36B20DA9", EFI_UNSUPPORTED, nullptr},
      {u"EC87D64G-EBA4-4BB5-A1E5-3F3E36B20DA9", EFI_UNSUPPORTED, nullptr},
      {u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ", EFI_UNSUPPORTED, nullptr},
      {u"", EFI_UNSUPPORTED, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text));
    // Unaligned, as inside a packed node: the sanitizer reports a typed store.
    uint8_t Storage[24];
    std::memset(Storage, Fill, sizeof(Storage));
    EFI_GUID *Guid = reinterpret_cast<EFI_GUID *>(Storage + 5);
    EXPECT_EQ(ParseGuid(Case.Text, Guid), Case.Status);
    std::vector<uint8_t> Expected(5, Fill);
    std::vector<uint8_t> Body =
        Case.Bytes ? HexBytes(Case.Bytes) : std::vector<uint8_t>(sizeof(EFI_GUID), Fill);
    // Five fill bytes before the GUID and 24 - 5 - 16 = 3 after it are compared too, so a store
    // outside its sixteen bytes fails the test.
    Expected.insert(Expected.end(), Body.begin(), Body.end());
    Expected.resize(sizeof(Storage), Fill);
    EXPECT_EQ(BytesOf(Storage, sizeof(Storage)), Expected);
  }
}

// Complements the byte comparison above by reading the same GUID through its typed fields, where
// the numbers must match the text as written.
TEST(TextParseGuid, Fields) {
  EFI_GUID Guid;
  ASSERT_EQ(ParseGuid(u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", &Guid), EFI_SUCCESS);
  EXPECT_EQ(Guid.Data1, 0xEC87D643u);
  EXPECT_EQ(Guid.Data2, 0xEBA4u);
  EXPECT_EQ(Guid.Data3, 0x4BB5u);
  EXPECT_EQ(BytesOf(Guid.Data4, 8), HexBytes("A1 E5 3F 3E 36 B2 0D A9"));
}

TEST(TextParseGuid, NullArguments) {
  EFI_GUID Guid;
  EXPECT_EQ(ParseGuid(nullptr, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseGuid(u"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", nullptr), EFI_INVALID_PARAMETER);
}

TEST(TextParseHexBytes, Forms) {
  // Length counts characters and MaxBufferSize counts bytes, so "0aFF" with length 4 needs two.
  // Only Length characters are looked at, which is why the "zz" behind them does no harm. The
  // checks run in a fixed order: odd length, then buffer size, then digits. Neither a prefix nor a
  // leading space is allowed.
  const struct {
    const char16_t *Text;
    UINTN Length;
    UINTN MaxBufferSize;
    EFI_STATUS Status;
    const char *Bytes; // the whole 4-byte buffer afterwards
  } Cases[] = {
      {u"0aFF", 4, 4, EFI_SUCCESS, "0A FF EE EE"},
      {u"0aFF", 4, 2, EFI_SUCCESS, "0A FF EE EE"},
      {u"0aFFzz", 4, 4, EFI_SUCCESS, "0A FF EE EE"},
      {u"1234abCD", 8, 4, EFI_SUCCESS, "12 34 AB CD"},
      {u"0aFF", 2, 4, EFI_SUCCESS, "0A EE EE EE"},
      {u"0aFF", 0, 0, EFI_SUCCESS, "EE EE EE EE"},
      {u"", 0, 4, EFI_SUCCESS, "EE EE EE EE"},
      {u"0aFF", 3, 4, EFI_INVALID_PARAMETER, "EE EE EE EE"},
      {u"0aF", 3, 0, EFI_INVALID_PARAMETER, "EE EE EE EE"}, // odd before size
      {u"0aFF", 4, 1, EFI_BUFFER_TOO_SMALL, "EE EE EE EE"},
      {u"0aF", 4, 1, EFI_BUFFER_TOO_SMALL, "EE EE EE EE"}, // size before digits
      {u"0aF", 4, 4, EFI_UNSUPPORTED, "EE EE EE EE"},
      {u"0aFg", 4, 4, EFI_UNSUPPORTED, "EE EE EE EE"},
      {u"0x12", 4, 4, EFI_UNSUPPORTED, "EE EE EE EE"},
      {u" 0aF", 4, 4, EFI_UNSUPPORTED, "EE EE EE EE"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Show(Case.Text) + " length " + std::to_string(Case.Length));
    uint8_t Buffer[4];
    std::memset(Buffer, Fill, sizeof(Buffer));
    EXPECT_EQ(ParseHexBytes(Case.Text, Case.Length, Buffer, Case.MaxBufferSize), Case.Status);
    // Nothing is written unless all digits are good: "0aFg" leaves the buffer alone although its
    // first pair is valid.
    EXPECT_EQ(BytesOf(Buffer, sizeof(Buffer)), HexBytes(Case.Bytes));
  }
}

TEST(TextParseHexBytes, LengthLimitAndNulls) {
  uint8_t Byte = Fill;
  EXPECT_EQ(ParseHexBytes(nullptr, 2, &Byte, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseHexBytes(u"12", 2, nullptr, 1), EFI_INVALID_PARAMETER);
  // Too long is refused before the buffer size is looked at.
  EXPECT_EQ(ParseHexBytes(u"12", MaxParseTextLength + 2, &Byte, 0), EFI_INVALID_PARAMETER);
  // At the limit itself the length is accepted, so the buffer size is what fails. That answer must
  // come before any digit is read, since the text here has only two.
  EXPECT_EQ(ParseHexBytes(u"12", MaxParseTextLength, &Byte, 0), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Byte, Fill);

  std::u16string Text(MaxParseTextLength, u'a');
  // A different last digit makes the final byte 0xA5 instead of 0xAA, which proves the text was
  // read to its very end.
  Text[MaxParseTextLength - 1] = u'5';
  std::vector<uint8_t> Buffer(MaxParseTextLength / 2, Fill);
  EXPECT_EQ(ParseHexBytes(Text.c_str(), Text.size(), Buffer.data(), Buffer.size()), EFI_SUCCESS);
  EXPECT_EQ(Buffer.front(), 0xAA);
  EXPECT_EQ(Buffer.back(), 0xA5);
}

} // namespace
