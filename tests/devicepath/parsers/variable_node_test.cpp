/*
 * Checks two builders of nodes whose length depends on their content: one leaves a zeroed variable
 * part, the other stores text with one byte per code unit. Both take the type, subtype and fixed
 * length in a shape and return a pool node that the caller frees, or null when the total passes
 * 65535.
 */
#include "devicepath/parsers/variable_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/node_expect.h"
#include "tests/testing/pool_environment.h"

namespace {

using testing_env::HexBytes;
using testing_env::SameBytes;

class VariableNodeTest : public testing_env::PoolTest {};

// The length goes low byte first: 11 gives 0B 00.
std::vector<uint8_t> Header(uint8_t Type, uint8_t SubType, size_t Length) {
  return {Type, SubType, uint8_t(Length), uint8_t(Length >> 8)};
}

// The shared builders of variable nodes: the fixed part and the variable one
// must together fit the 16-bit length, which is never wrapped.
TEST_F(VariableNodeTest, VariableNodeBound) {
  // 19 + 65517 is 65536, one more than 16 bits hold; cut to 16 bits it would read as a length of
  // 0.
  struct {
    UINT8 FixedLength;
    size_t VariableLength;
    bool Built;
  } Cases[] = {
      {4, 0, true},      {4, 65531, true},   {4, 65532, false},
      {19, 65516, true}, {19, 65517, false}, {19, 65536 - 19, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.FixedLength) + "+" + std::to_string(Case.VariableLength));
    EFI_DEVICE_PATH_PROTOCOL *Node =
        VariableNode(NodeShape(3, 0x18, Case.FixedLength), Case.VariableLength);
    EXPECT_EQ(Node != nullptr, Case.Built);
    if (Node == nullptr) continue;
    std::vector<uint8_t> Expected = Header(3, 0x18, Case.FixedLength + Case.VariableLength);
    // resize appends zeros, so the comparison also requires a zeroed body after the header.
    Expected.resize(Case.FixedLength + Case.VariableLength);
    EXPECT_TRUE(SameBytes(testing_env::BytesOf(Node, NodeLength(Node)), Expected));
    BootServices->FreePool(Node);
  }
}

TEST_F(VariableNodeTest, NarrowTextNodeStoresTextAtItsOffset) {
  // With fixed length 9 and text offset 8, the one fixed byte left over is the terminator's: "ab"
  // starts at 8 and the total is 9 + 2 = 11, or 0x0B.
  struct {
    UINT8 FixedLength;
    UINT8 TextOffset;
    std::u16string Text;
    std::string Expected;
  } Cases[] = {
      // A terminator in the fixed part, after fields before the text.
      {9, 8, u"ab", "05 01 0B 00 00000000 61 62 00"},
      {9, 8, u"", "05 01 09 00 00000000 00"},
      // No terminator; the low byte of each code unit.
      {4, 4, u"\u4E2Dz", "05 01 06 00 2D 7A"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Expected);
    EFI_DEVICE_PATH_PROTOCOL *Node =
        NarrowTextNode(NodeShape(5, 1, Case.FixedLength, Case.TextOffset), Case.Text.c_str());
    ASSERT_NE(Node, nullptr);
    EXPECT_EQ(testing_env::BytesOf(Node, NodeLength(Node)), HexBytes(Case.Expected));
    BootServices->FreePool(Node);
  }
  // 65527 characters and the 9 fixed bytes make 65536, one too many; dropping one character gives
  // the longest node.
  std::u16string TooLong(65527, u'd');
  EXPECT_EQ(NarrowTextNode(NodeShape(5, 1, 9, 8), TooLong.c_str()), nullptr);
  TooLong.pop_back();
  EFI_DEVICE_PATH_PROTOCOL *Longest = NarrowTextNode(NodeShape(5, 1, 9, 8), TooLong.c_str());
  ASSERT_NE(Longest, nullptr);
  EXPECT_EQ(NodeLength(Longest), 65535);
  BootServices->FreePool(Longest);
}

} // namespace
