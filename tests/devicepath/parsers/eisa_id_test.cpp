/*
 * Checks how ParseEisaId packs text into a 32-bit id. The first three characters give five bits
 * each to the low 16 bits, and the hex digits after them fill the high 16 bits. A leading 0x makes
 * the text a plain number instead.
 */
#include "devicepath/parsers/eisa_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// P, N and P keep 16, 14 and 16, packed as 0x4000 + 0x1C0 + 0x10 = 0x41D0.
TEST(EisaIdTest, CompressedIds) {
  struct {
    std::u16string Text;
    uint32_t Expected;
  } Cases[] = {
      {u"PNP0A03", 0x0A0341D0},
      {u"pnp0a03", 0x0A0341D0},
      {u"PNP0a03", 0x0A0341D0},
      {u"PNP", 0x41D0},
      {u"PNPxyz", 0x41D0},
      {u"PNP12345", 0x234541D0},
      {u"@@@FFFF", 0xFFFF0000},
      {u"", 0},
      {u"P", 0x4000},
      {u"PN", 0x41C0},
      {u"0x41D0", 0x41D0},
      {u"0XFFFFFFFF", 0xFFFFFFFF},
      {u"0x", 0},
      {u"0", 0x4000},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    EXPECT_EQ(ParseEisaId(Case.Text.c_str()), Case.Expected);
  }
}

TEST(EisaIdTest, ShortTextIsNotReadPastItsEnd) {
  // Hex digits after the terminator must not leak into the id.
  const CHAR16 OneLetter[] = {u'P', 0, u'N', u'1', u'2', 0};
  EXPECT_EQ(ParseEisaId(OneLetter), 0x4000u);
  const CHAR16 TwoLetters[] = {u'P', u'N', 0, u'1', u'2', 0};
  EXPECT_EQ(ParseEisaId(TwoLetters), 0x41C0u);
  const CHAR16 Empty[] = {0, u'P', u'N', u'1', u'2', 0};
  EXPECT_EQ(ParseEisaId(Empty), 0u);
}

} // namespace
