// The rows whose text the formatter writes without converting it back
// (TextIsExact: layout rows that LayoutTextIsExact finds exact, and the
// vendor rows): for each, nodes that its parser makes from random
// parameters, and the same nodes with bytes changed, convert to a text that
// gives the very node back. Their texts are the rows' own keyword forms
// often enough that the unchecked path is the one being tested.
#include "devicepath/formatters/node_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "devicepath/device_path_to_text.h"
#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"
#include "tools/text_format.h"

namespace {

using testing_env::ConvertNode;
using testing_env::ConvertPath;
using testing_env::U16;

class ExactTextRows : public testing_env::PoolTest {};

class Params {
public:
  explicit Params(uint64_t Seed) : Random_(Seed) {}
  size_t Below(size_t Bound) {
    return std::uniform_int_distribution<size_t>(0, Bound - 1)(Random_);
  }

  std::string Hex(size_t Digits) {
    std::string Text;
    for (size_t Index = 0; Index < Digits; Index++)
      Text.push_back("0123456789ABCDEF"[Below(16)]);
    return Text;
  }
  std::string One() {
    switch (Below(5)) {
    case 0:
      return "0x" + Hex(1 + Below(16));
    case 1:
      return std::to_string(Below(1000));
    case 2:
      return Hex(8) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(12);
    case 3:
      return std::to_string(Below(256)) + "." + std::to_string(Below(256)) + "." +
             std::to_string(Below(256)) + "." + std::to_string(Below(256));
    default:
      return Hex(2 * Below(40));
    }
  }
  std::string List() {
    std::string Text;
    for (size_t Index = 0, Count = 1 + Below(6); Index < Count; Index++)
      Text += (Index != 0 ? "," : "") + One();
    return Text;
  }

private:
  std::mt19937_64 Random_;
};

std::string TextOf(const std::vector<uint8_t> &Path) {
  CHAR16 *Text = DevicePathToText(Path.data(), Path.size());
  if (Text == nullptr) return "<refused>";
  std::string Utf8 = devpath::Utf16ToUtf8(Text);
  BootServices->FreePool(Text);
  return Utf8;
}

TEST_F(ExactTextRows, EveryNodeOfTheirsRoundTrips) {
  const NODE_TEXT_ROW *const Lists[] = {mHardwareAcpiTextRows, mMessagingTextRows,
                                        mMessagingUsbNetworkTextRows, mMediaBbsTextRows};
  Params Random(0x5EED0003);
  std::string Marked;
  for (const NODE_TEXT_ROW *Rows : Lists) {
    for (const NODE_TEXT_ROW *Row = Rows; Row->Writer != nullptr || Row->Layout != nullptr; Row++) {
      if (!Row->TextIsExact) continue;
      const std::string Keyword = devpath::Utf16ToUtf8(Row->Keyword);
      Marked += " " + Keyword;
      SCOPED_TRACE(Keyword);
      size_t KeywordTexts = 0;
      size_t Failures = 0;
      for (size_t Round = 0; Round < 4000 && Failures < 5; Round++) {
        std::vector<uint8_t> Node = ConvertNode(U16(Keyword + "(" + Random.List() + ")"));
        if (Node.size() < 4 || Node[0] != Row->Type || Node[1] != Row->SubType) continue;
        if (Round % 2 == 1) Node[4 + Random.Below(Node.size() - 4)] = uint8_t(Random.Below(256));
        std::vector<uint8_t> Path = Node;
        Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
        std::string Text = TextOf(Path);
        if (Text.rfind(Keyword + "(", 0) == 0) KeywordTexts++;
        if (ConvertPath(U16(Text)) != Path) {
          ADD_FAILURE() << devpath::HexString(Path.data(), Path.size()) << " gives " << Text;
          Failures++;
        }
      }
      EXPECT_GE(KeywordTexts, 100u) << "the row's own form was hardly written";
    }
  }
  EXPECT_NE(Marked, "") << "no row is marked exact";
  std::printf("[ NOTE     ] rows written unchecked:%s\n", Marked.c_str());
}

} // namespace
