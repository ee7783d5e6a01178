/*
 * Checks that a field layout turns comma-separated parameters into device path nodes with the
 * right bytes. A layout gives the node's type, its subtype and the fields to fill; the conversion
 * hands out the parameters in field order and returns a pool node, which the tests compare byte by
 * byte and free. A fixture helper serves packed and unpacked layouts alike, while the last two
 * tests call the conversion directly to see the cursor it leaves and its result when the pool
 * gives nothing.
 */
#include "devicepath/parsers/node_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "tests/testing/pool_environment.h"

namespace {

using testing_env::BytesOf;
using testing_env::HexBytes;
using testing_env::U16;

constexpr EFI_GUID kGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

#pragma pack(push, 1)
// A node with every kind of field, packed and long.
struct TEST_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Keyword;
  UINT8 Letter;
  UINT64 BigEndian;
  UINT8 Wildcard;
  UINT8 HexBytes[3];
  UINT8 Fixed;
  EFI_GUID Constant;
  UINT8 Yes;
  UINT8 First;   // only with Second
  UINT16 Second; // only with First
};
// A node of plain fields alone.
struct PLAIN_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Vendor;
  UINT8 Class;
  UINT8 Protocol;
};
struct TWO_BYTE_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 First;
  UINT8 Second;
};
#pragma pack(pop)
// The expected byte strings rely on packing without gaps: Keyword at 4, Letter at 6, BigEndian at
// 7, Wildcard at 15, HexBytes at 16, Fixed at 19, then the GUID from 20 to 35, Yes, First and
// Second.
static_assert(sizeof(TEST_NODE) == 40 && OFFSET_OF(TEST_NODE, Constant) == 20 &&
                  OFFSET_OF(TEST_NODE, Second) == 38,
              "test node");
static_assert(sizeof(PLAIN_NODE) == 8 && OFFSET_OF(PLAIN_NODE, Protocol) == 7, "plain node");
static_assert(sizeof(TWO_BYTE_NODE) == 6, "two byte node");

// With keyword lists and constant bytes.
constexpr auto kLayout = NodeLayout<TEST_NODE>(
    3, 0x55,
    KeywordField(FIELD(TEST_NODE, Keyword), KeywordValues(Keyword("One", 1), Keyword("Two", 2))),
    LetterField(FIELD(TEST_NODE, Letter), KeywordValues(Keyword("A", 5), Keyword("B", 6))),
    BigEndian64Field(FIELD(TEST_NODE, BigEndian)), WildcardField(FIELD(TEST_NODE, Wildcard)),
    HexBytesField(FIELD(TEST_NODE, HexBytes)), FixedField(FIELD(TEST_NODE, Fixed), 0xAB),
    ConstantGuidField(FIELD(TEST_NODE, Constant), kGuid),
    KeywordField(FIELD(TEST_NODE, Yes), KeywordValuesOr(0, Keyword("Yes", 1))),
    BothGiven(AutoField(FIELD(TEST_NODE, First))), AutoField(FIELD(TEST_NODE, Second)));

struct LayoutCase {
  std::string Text;
  std::string Expected; // the node after its header
};

class NodeLayoutTest : public testing_env::PoolTest {
protected:
  // The conversion takes a writable buffer, hence the copy of the text. LAYOUT is deduced as const
  // for the constexpr layouts and as non-const for one that a test changes.
  template <typename LAYOUT> std::vector<uint8_t> Convert(const std::string &Text, LAYOUT &Layout) {
    std::u16string Buffer = U16(Text);
    EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(Buffer.data(), Layout);
    EXPECT_NE(Node, nullptr);
    if (Node == nullptr) return {};
    std::vector<uint8_t> Bytes = BytesOf(Node, NodeLength(Node));
    BootServices->FreePool(Node);
    return Bytes;
  }
};

TEST_F(NodeLayoutTest, PackedFieldsTakeTheirParametersInOrder) {
  // kGuid in memory order: its first three members are little-endian, so 0x01020304 becomes 04 03
  // 02 01, and the last eight bytes stay in order.
  const std::string Guid = "04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10 ";
  // Fixed and Constant take no parameter, so eight texts feed ten fields. In the second case Bx
  // gives B's value 6, 0x0102 lands big-endian in bytes 7 to 14 and 0x1234 little-endian as 34 12.
  const std::vector<LayoutCase> Cases = {
      // Omitted parameters: keyword defaults, the wildcard all ones, constants kept.
      {"", "00 00 00 00 00 00 00 00 00 00 00 FF 00 00 00 AB " + Guid + "00 00 00 00"},
      {"Two,Bx,0x0102,7,A1B2C3,Yes,5,0x1234",
       "02 00 06 00 00 00 00 00 00 01 02 07 A1 B2 C3 AB " + Guid + "01 05 34 12"},
      // Unmatched keywords read as numbers, or give the list's default.
      {"0x345,C,1,0,zz,no,5,6",
       "45 03 00 00 00 00 00 00 00 00 01 00 00 00 00 AB " + Guid + "00 05 06 00"},
      // Only the first character of a letter field counts; keywords are exact.
      {"one,Anything", "00 00 05 00 00 00 00 00 00 00 00 FF 00 00 00 AB " + Guid + "00 00 00 00"},
      // The last two only together.
      {",,,,,,5", "00 00 00 00 00 00 00 00 00 00 00 FF 00 00 00 AB " + Guid + "00 00 00 00"},
      {",,,,,,5,", "00 00 00 00 00 00 00 00 00 00 00 FF 00 00 00 AB " + Guid + "00 00 00 00"},
      {",,,,,,,6", "00 00 00 00 00 00 00 00 00 00 00 FF 00 00 00 AB " + Guid + "00 00 00 00"},
  };
  for (const LayoutCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(Convert(Case.Text, kLayout), HexBytes("03 55 28 00 " + Case.Expected));
  }
}

TEST_F(NodeLayoutTest, PlainLayoutUnpacksForChanges) {
  static constexpr auto Packed = NodeLayout<PLAIN_NODE>(
      3, 0x0F, WildcardField(FIELD(PLAIN_NODE, Vendor)), WildcardField(FIELD(PLAIN_NODE, Class)),
      AutoField(FIELD(PLAIN_NODE, Protocol)));
  static_assert(sizeof(Packed) == 3 + 2 * 3, "plain fields are packed in two bytes");
  NODE_LAYOUT<3> Layout = Packed;
  EXPECT_EQ(Convert("1,2,3", Layout), HexBytes("03 0F 08 00 01 00 02 03"));
  EXPECT_EQ(Convert("", Layout), HexBytes("03 0F 08 00 FF FF FF 00"));
  // A fixed field uses up no parameter: once Class is fixed, the 2 of "1,2" goes on to Protocol.
  Layout.Fields[1] = FixedField(FIELD(PLAIN_NODE, Class), 0x42);
  EXPECT_EQ(Convert("1,2", Layout), HexBytes("03 0F 08 00 01 00 42 02"));
}

TEST_F(NodeLayoutTest, CursorFormLeavesTheRestToTheParser) {
  static constexpr auto Layout =
      NodeLayout<TWO_BYTE_NODE>(3, 1, AutoField(FIELD(TWO_BYTE_NODE, First)));
  std::u16string Buffer = U16("7,rest,more");
  CHAR16 *Cursor = Buffer.data();
  // Given the cursor's address, the conversion moves it past the 7 and its comma. The node still
  // covers the whole structure; Second has no entry in the layout and stays zero.
  EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromLayout(&Cursor, Layout);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(BytesOf(Node, NodeLength(Node)), HexBytes("03 01 06 00 07 00"));
  EXPECT_EQ(std::u16string(Cursor), u"rest,more");
  BootServices->FreePool(Node);
}

TEST_F(NodeLayoutTest, NoNodeWithoutPool) {
  // Failures are set by allocation number, so the running count plus one means the next
  // allocation.
  Pool().FailAllocation(Pool().Allocations() + 1);
  std::u16string Buffer = U16("1,2");
  EXPECT_EQ(NodeFromLayout(Buffer.data(), kLayout), nullptr);
}

} // namespace
