/*
 * Checks the compact keyword lists, strings of keywords each closed by one byte, that turn a
 * parameter's text into an index or a number. Hand-written lists first pin down the lookup rules:
 * exact match, first-character match, and what other text gives. The builder test then compares
 * generated lists byte for byte with that format and runs the same lookups on them, so the
 * builders and the lookups have to change together.
 */
#include "devicepath/parsers/param_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeywordCase {
  std::u16string Text;
  UINTN Index;
};

// Index lists close each keyword with a terminator; value lists with the
// value, and the list with what any other text gives.
TEST(ParamTextTest, KeywordListsMatchWholeTextsExactly) {
  // The literal's own terminator follows the last closing zero and acts as an empty keyword that
  // ends the list; empty text must not match it.
  static const CHAR8 kIndexList[] = "Primary\0Secondary\0";
  // UDP is closed by 0x11, its value 17. The final 0x1F makes other text read as a number, so
  // "0x20" gives 32 and "udp" gives 0, while kDefaultList ends in 2 and gives 2 even for the text
  // "1".
  static const CHAR8 kValueList[] = "UDP\x11"
                                    "TCP\x06"
                                    "\x1F";
  static const CHAR8 kDefaultList[] = "Static\0"
                                      "StatelessAutoConfigure\1"
                                      "\2";
  const std::vector<KeywordCase> Cases = {
      {u"Primary", 0},          {u"Secondary", 1}, {u"Prim", NoKeyword},
      {u"Primary2", NoKeyword}, {u"", NoKeyword},
  };
  for (const KeywordCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    EXPECT_EQ(KeywordIndex(kIndexList, Case.Text.c_str()), Case.Index);
  }
  const std::vector<std::pair<std::u16string, UINT64>> Values = {
      {u"UDP", 17}, {u"TCP", 6}, {u"udp", 0}, {u"0x20", 0x20}, {u"", 0}, {u"TCPX", 0}};
  for (const auto &[Text, Expected] : Values) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    // The lookup moves the list pointer, so it is set afresh for each text. It ends at 9 (4 bytes
    // for UDP, 4 for TCP, 1 to close) whether or not a keyword matched.
    const CHAR8 *List = kValueList;
    EXPECT_EQ(KeywordValue(&List, Text.c_str(), FALSE), Expected);
    EXPECT_EQ(List, kValueList + 9) << "left after the closing byte";
  }
  const std::vector<std::pair<std::u16string, UINT64>> Defaults = {
      {u"Static", 0}, {u"StatelessAutoConfigure", 1}, {u"", 2}, {u"1", 2}};
  for (const auto &[Text, Expected] : Defaults) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    const CHAR8 *List = kDefaultList;
    EXPECT_EQ(KeywordValue(&List, Text.c_str(), FALSE), Expected);
  }
}

TEST(ParamTextTest, FirstLetterMatchesOneCharacter) {
  static const CHAR8 kLetters[] = "D\0"
                                  "N\1"
                                  "E\2"
                                  "\x1F";
  // Letter case still counts: "n" matches nothing and reads as the number 0, the same result that
  // "D" gets from its closing byte.
  const std::vector<std::pair<std::u16string, UINT64>> Cases = {
      {u"D", 0}, {u"None", 1}, {u"Even", 2}, {u"n", 0}, {u"7", 7}, {u"", 0}};
  for (const auto &[Text, Expected] : Cases) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    const CHAR8 *List = kLetters;
    EXPECT_EQ(KeywordValue(&List, Text.c_str(), TRUE), Expected);
  }
}

TEST(ParamTextTest, IsKeywordEndsAtAnyCloser) {
  EXPECT_TRUE(IsKeyword("Static", u"Static"));
  EXPECT_TRUE(IsKeyword("Static\1Other", u"Static"));
  EXPECT_FALSE(IsKeyword("Static", u"Stati"));
  EXPECT_FALSE(IsKeyword("Static", u"StaticX"));
  EXPECT_FALSE(IsKeyword("Static", u"static"));
  // "1" is a prefix of "1.5" and comes before it, so "1.5" gets its own value 2 only because a
  // keyword has to match to its end.
  static constexpr auto kStopBits =
      KeywordValues(Keyword("D", 0), Keyword("1", 1), Keyword("1.5", 2), Keyword("2", 3));
  EXPECT_EQ(KeywordValueOf(kStopBits.Bytes, u"1.5"), 2u);
  EXPECT_EQ(KeywordValueOf(kStopBits.Bytes, u"0x10"), 16u);
}

// The builders give the very bytes that the list walks read: each keyword and
// its closing byte, then the list's own closing byte.
TEST(ParamTextTest, BuiltListsHoldEachKeywordAndItsClosingByte) {
  static constexpr auto kValues = KeywordValuesOr(7, Keyword("UDP", 17), Keyword("TCP", 6));
  static constexpr auto kNumbers = KeywordValues(Keyword("Static", 1));
  static constexpr auto kNames = KeywordNames("MBR", "GPT");
  // Comparing over sizeof shows that no extra terminator follows. kNames holds zeros, so its
  // expected string needs the explicit length 9; without it the string would end after MBR.
  EXPECT_EQ(std::string(kValues.Bytes, sizeof(kValues.Bytes)), std::string("UDP\x11TCP\x06\x07"));
  EXPECT_EQ(std::string(kNumbers.Bytes, sizeof(kNumbers.Bytes)), std::string("Static\x01\x1F"));
  EXPECT_EQ(std::string(kNames.Bytes, sizeof(kNames.Bytes)), std::string("MBR\0GPT\0\0", 9));

  const struct {
    std::u16string Text;
    UINT64 FromValues;
    UINT64 FromNumbers;
  } Cases[] = {{u"TCP", 6, 0}, {u"UDP", 17, 0}, {u"Static", 7, 1}, {u"0x30", 7, 0x30}, {u"", 7, 0}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    const CHAR8 *List = kValues.Bytes;
    EXPECT_EQ(KeywordValue(&List, Case.Text.c_str(), FALSE), Case.FromValues);
    EXPECT_EQ(List, kValues.Bytes + sizeof(kValues.Bytes));
    List = kNumbers.Bytes;
    EXPECT_EQ(KeywordValue(&List, Case.Text.c_str(), FALSE), Case.FromNumbers);
  }
  EXPECT_EQ(KeywordIndex(kNames.Bytes, u"GPT"), 1u);
  EXPECT_EQ(KeywordIndex(kNames.Bytes, u"MBR"), 0u);
  EXPECT_EQ(KeywordIndex(kNames.Bytes, u"mbr"), NoKeyword);
}

} // namespace
