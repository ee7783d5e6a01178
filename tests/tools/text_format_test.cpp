/*
 * Checks the text conversions the tools print with, by comparing exact bytes for fixed inputs.
 * UTF-8 goes to UTF-16 and back, and byte arrays become hex text. The escaping of names for a
 * single output line is tried on both encodings. Broken input is handled in two ways: plain
 * conversion substitutes a replacement character, while escaping spells out the offending bytes or
 * code unit.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/text_format.h"

namespace {

TEST(TextFormat, Utf8RoundTripsThroughUtf16) {
  // These cover UTF-8 lengths of one to four bytes. The four-byte ones need a surrogate pair:
  // U+1F600 becomes D83D DE00, and U+10FFFF, the last code point, becomes DBFF DFFF.
  const std::string Cases[] = {
      "Kelvra", "Kelvr\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80x", "\xF4\x8F\xBF\xBF", ""};
  for (const std::string &Text : Cases) {
    SCOPED_TRACE(Text);
    std::u16string Wide;
    std::string Error;
    ASSERT_TRUE(devpath::Utf8ToUtf16(Text, Wide, Error)) << Error;
    EXPECT_EQ(devpath::Utf16ToUtf8(Wide), Text);
  }
}

TEST(TextFormat, UnpairedSurrogateBecomesReplacementCharacter) {
  // The expected literal is split because a hex escape takes in every hex digit after it, so
  // "\xBDa" would be one escape.
  EXPECT_EQ(devpath::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD"
                                                                              "a");
  EXPECT_EQ(devpath::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

} // namespace

namespace {

TEST(TextFormat, HexStringSeparatorsAndCase) {
  const uint8_t Bytes[] = {0x7F, 0xAB, 0x04, 0x00};
  // The default separator is a space, and 0x04 keeps its leading zero.
  EXPECT_EQ(devpath::HexString(Bytes, 4), "7F AB 04 00");
  EXPECT_EQ(devpath::HexString(Bytes, 4, "", true), "7fab0400");
  EXPECT_EQ(devpath::HexString(Bytes, 1, ":", true), "7f");
  EXPECT_EQ(devpath::HexString(Bytes, 0, "", true), "");
}

} // namespace

namespace {

TEST(TextFormat, EscapeForLineKeepsTextAndEscapesEverythingElse) {
  struct Case {
    std::string Bytes;
    std::string Line;
  };
  // Backslashes in the input pass through undoubled. The NUL case gives its length of 5, since
  // construction from a bare pointer would stop at the NUL.
  const Case Cases[] = {
      {"\\EFI\\BOOT\\BOOTX64.EFI", "\\EFI\\BOOT\\BOOTX64.EFI"},
      {"Kelvr\xC3\xA4 \xE2\x82\xAC", "Kelvr\xC3\xA4 \xE2\x82\xAC"},
      {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\xC2\x85next-line", "\\xC2\\x85next-line"}, // C1 control
      {"\xFF\xFE", "\\xFF\\xFE"},                   // no lead bytes
      {"\xC3", "\\xC3"},                            // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case &Entry : Cases) {
    SCOPED_TRACE(Entry.Line);
    EXPECT_EQ(devpath::EscapeForLine(Entry.Bytes), Entry.Line);
  }
}

// The code units are 61 0A DC01 D83D DE00 D800: the pair in the middle must still join into one
// character.
TEST(TextFormat, EscapeForLineOfUtf16NamesLoneSurrogates) {
  std::u16string Text = u"a\n";
  Text += char16_t(0xDC01);
  Text += u"\U0001F600";
  Text += char16_t(0xD800);
  EXPECT_EQ(devpath::EscapeForLine(Text), "a\\n\\uDC01\xF0\x9F\x98\x80\\uD800");
  EXPECT_EQ(devpath::EscapeForLine(std::u16string()), "");
}

} // namespace
