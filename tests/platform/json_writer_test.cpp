// The one JSON writer: well formed, short ASCII lines, every text readable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/json_writer.h"
#include "tests/testing/json_capture.h"

namespace {

using nlohmann::json;

TEST(JsonWriter, WritesNestedValuesWithEscapesOnShortLines) {
  std::string Out;
  platform::JsonWriter Json(SinkInto(&Out));
  Json.BeginObject();
  Json.Key("text");
  Json.String("quote \" backslash \\ tab \t end");
  Json.Key("wide");
  static constexpr CHAR16 Wide[] = u"K\u00e9lvra \U0001F600";
  // The count is in 16-bit units without the terminating null. The emoji is a surrogate pair and
  // counts as two, so this text has 9 units.
  Json.String16(Wide, sizeof(Wide) / sizeof(CHAR16) - 1);
  Json.Key("bytes");
  const UINT8 Bytes[] = {0x00, 0x7F, 0xFF, 0x0A};
  Json.HexBytes(Bytes, sizeof(Bytes));
  Json.Key("numbers");
  Json.BeginArray();
  // Enough numbers to overrun a single line many times, so that the line check below sees how the
  // writer breaks an array.
  for (UINT64 Value = 0; Value < 200; Value++)
    Json.Uint(Value * 0x0123456789ULL);
  // The largest 64-bit value would not come back exact if it went through a double on the way.
  Json.Uint(~0ULL);
  Json.EndArray();
  Json.Key("flags");
  Json.BeginArray();
  Json.Bool(TRUE);
  Json.Bool(FALSE);
  Json.Null();
  Json.BeginObject();
  Json.EndObject();
  Json.BeginArray();
  Json.EndArray();
  Json.EndArray();
  Json.EndObject();
  // Stops the test here on failure, since json::parse throws on a text that is not well formed.
  ASSERT_TRUE(Json.Finish());
  ExpectShortAsciiLines(Out);
  const json Parsed = json::parse(Out);
  EXPECT_EQ(Parsed["text"], "quote \" backslash \\ tab \t end");
  EXPECT_EQ(Parsed["wide"], "K\u00e9lvra \U0001F600");
  EXPECT_EQ(Parsed["bytes"], "00 7F FF 0A");
  ASSERT_EQ(Parsed["numbers"].size(), 201u);
  EXPECT_EQ(Parsed["numbers"][199], 199 * 0x0123456789ULL);
  EXPECT_EQ(Parsed["numbers"][200], ~0ULL);
  // Covers the empty object and the empty array, which must have no stray comma inside or between
  // them.
  EXPECT_EQ(Parsed["flags"], json::parse("[true,false,null,{},[]]"));
}

struct Malformed {
  const char *Name;
  void (*Write)(platform::JsonWriter &);
};

// Each case breaks one rule and keeps the rest in order, so that Finish can fail for that reason
// alone.
const Malformed MalformedCases[] = {
    {"unclosed object", [](platform::JsonWriter &J) { J.BeginObject(); }},
    {"value without a key",
     [](platform::JsonWriter &J) {
       J.BeginObject();
       J.Uint(1);
       J.EndObject();
     }},
    {"key without a value",
     [](platform::JsonWriter &J) {
       J.BeginObject();
       J.Key("a");
       J.EndObject();
     }},
    {"key in an array",
     [](platform::JsonWriter &J) {
       // The value and the close after the key are both legal in an array, so only the key is at
       // fault.
       J.BeginArray();
       J.Key("a");
       J.Uint(1);
       J.EndArray();
     }},
    {"mismatched close",
     [](platform::JsonWriter &J) {
       J.BeginArray();
       J.EndObject();
     }},
    {"two documents",
     [](platform::JsonWriter &J) {
       // The first number is already a complete document, so the second has no place to go.
       J.Uint(1);
       J.Uint(2);
     }},
    {"nothing", [](platform::JsonWriter &) {}},
};

TEST(JsonWriter, MalformedDocumentsAreReported) {
  for (const Malformed &Case : MalformedCases) {
    SCOPED_TRACE(Case.Name);
    std::string Out;
    platform::JsonWriter Json(SinkInto(&Out));
    Case.Write(Json);
    // Only the verdict is checked; what reached the sink by then is left open.
    EXPECT_FALSE(Json.Finish());
  }
}

// Texts from outside: every one gives a document a strict reader parses, a
// lone surrogate as the text \uDXXX, and no text is cut however long.
struct TextCase {
  const char *Name;
  std::u16string Text16; // written with String16
  // An empty Text16 selects this field, so a row uses one of the two texts and never both.
  std::string Text8;     // written with String when Text16 is empty
  std::string Expected;  // as nlohmann reads it
};

const TextCase TextCases[] = {
    {"lone high surrogate",
     u"a\xD800"
     u"b",
     "", "a\\uD800b"},
    {"lone low surrogate at the end", u"a\xDC01", "", "a\\uDC01"},
    {"pair", u"\U0001F600", "", "\U0001F600"},
    {"pair cut short by the count", std::u16string(u"x\xD83D"), "", "x\\uD83D"},
    {"control units", u"\x01\x1F\x7F", "", "\x01\x1F\x7F"},
    {"UTF-8 above the BMP", u"", "\xF0\x9F\x98\x80 \xC3\xA9", "\U0001F600 \u00e9"},
    {"malformed UTF-8", u"", "a\xC3(\xFF", "a\uFFFD(\uFFFD"},
};

TEST(JsonWriter, EveryTextGivesAParsableDocument) {
  for (const TextCase &Case : TextCases) {
    SCOPED_TRACE(Case.Name);
    std::string Out;
    platform::JsonWriter Json(SinkInto(&Out));
    if (!Case.Text16.empty()) {
      Json.String16(Case.Text16.data(), Case.Text16.size());
    } else {
      Json.String(Case.Text8.c_str());
    }
    ASSERT_TRUE(Json.Finish());
    ExpectShortAsciiLines(Out);
    EXPECT_EQ(json::parse(Out), Case.Expected);
  }
}

TEST(JsonWriter, LongTextsAndBytesAreWrittenWhole) {
  const std::u16string Long(5000, u'z');
  const std::vector<UINT8> Bytes(3000, 0xAB);
  std::string Out;
  platform::JsonWriter Json(SinkInto(&Out));
  Json.BeginArray();
  // A short value ahead of the long ones, so that the last check can see where the first line
  // ends.
  Json.Uint(1);
  Json.String16(Long.data(), Long.size());
  Json.HexBytes(Bytes.data(), Bytes.size());
  Json.EndArray();
  ASSERT_TRUE(Json.Finish());
  const json Parsed = json::parse(Out);
  EXPECT_EQ(Parsed[1].get<std::string>(), std::string(5000, 'z'));
  // Two digits for each byte and one space between neighbours: 3000 * 3 - 1 = 8999 characters,
  // with no space at the end.
  EXPECT_EQ(Parsed[2].get<std::string>().size(), 3000u * 3 - 1);
  // A long token stands on a line of its own: the one before it stays short.
  EXPECT_EQ(Out.substr(0, Out.find('\n')), "[1,");
}

} // namespace
