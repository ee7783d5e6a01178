/*
 * Fixes which nodes DeviceNodes gives for a buffer and a bound, and that it gives them as pointers
 * into that buffer. The first test turns each pointer into an offset with NodeOffset and compares
 * the whole list, so a skipped, extra or misplaced node shows. The second looks at the pointers
 * themselves.
 */
#include "devicepath/node_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/pool_environment.h"

namespace {

using testing_env::HexBytes;

struct WalkCase {
  const char *Name;
  std::string Path;
  size_t Size;                 // bytes the walk may read, from the start
  std::vector<size_t> Offsets; // of the nodes it gives
};

std::vector<size_t> WalkedOffsets(const std::vector<uint8_t> &Bytes, size_t Size) {
  std::vector<size_t> Offsets;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Bytes.data(), Size))
    Offsets.push_back(NodeOffset(Bytes.data(), Node));
  return Offsets;
}

TEST(NodeWalkTest, GivesWholeNodesInsideTheBound) {
  const std::string Pci = "01 01 06 00 01 08 ";
  const std::string End = "7F FF 04 00 ";
  // Expected offsets are running sums of node lengths: Pci takes 6 bytes and End 4, so Pci + Pci +
  // End has nodes at 0, 6 and 12 and ends at 16.
  const std::vector<WalkCase> Cases = {
      {"path", Pci + Pci + End, 16, {0, 6, 12}},
      // An end node does not stop the walk: instances and what follows are given too.
      {"instances", Pci + "7F 01 04 00 " + Pci + End + Pci, 26, {0, 6, 10, 16, 20}},
      {"empty", "", 0, {}},
      {"header cut off", Pci + "01 01", 8, {0}},
      {"node past the bound", Pci + "01 01 06 00 01", 11, {0}},
      {"bound inside a node", Pci + Pci + End, 15, {0, 6}},
      {"shorter than a header", Pci + "01 01 03 00 " + End, 14, {0}},
      {"zero length", "01 01 00 00 " + End, 8, {}},
      {"node as long as the bound", "01 01 08 00 AA BB CC DD", 8, {0}},
  };
  for (const WalkCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<uint8_t> Bytes = HexBytes(Case.Path);
    // A Size above the byte count would let the walk read past the vector, so the test stops
    // first.
    ASSERT_LE(Case.Size, Bytes.size());
    EXPECT_EQ(WalkedOffsets(Bytes, Case.Size), Case.Offsets);
  }
}

TEST(NodeWalkTest, NodesAreTheBytesInPlace) {
  std::vector<uint8_t> Bytes = HexBytes("02 01 0C 00 D0 41 03 0A 00 00 00 00 7F FF 04 00");
  std::vector<const EFI_DEVICE_PATH_PROTOCOL *> Nodes;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Bytes.data(), Bytes.size()))
    Nodes.push_back(Node);
  ASSERT_EQ(Nodes.size(), 2u);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(Nodes[0]), Bytes.data());
  // The length bytes 0C 00 are low byte first: 12, which puts the end node at offset 12.
  EXPECT_EQ(NodeLength(Nodes[0]), 12);
  EXPECT_TRUE(IsEndEntire(Nodes[1]));
}

} // namespace
