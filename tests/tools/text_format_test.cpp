#include <gtest/gtest.h>

#include <string>

#include "tools/text_format.h"

namespace {

TEST(TextFormat, Utf8RoundTripsThroughUtf16) {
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
  EXPECT_EQ(devpath::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD"
                                                                              "a");
  EXPECT_EQ(devpath::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

} // namespace

namespace {

TEST(TextFormat, HexStringSeparatorsAndCase) {
  const uint8_t Bytes[] = {0x7F, 0xAB, 0x04, 0x00};
  EXPECT_EQ(devpath::HexString(Bytes, 4), "7F AB 04 00");
  EXPECT_EQ(devpath::HexString(Bytes, 4, "", true), "7fab0400");
  EXPECT_EQ(devpath::HexString(Bytes, 1, ":", true), "7f");
  EXPECT_EQ(devpath::HexString(Bytes, 0, "", true), "");
}

} // namespace
