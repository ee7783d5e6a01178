// The cost of TextToDevicePath grows linearly with its text: a node costs
// its own allocations, and the path buffer grows geometrically instead of
// being copied whole at every node.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "devicepath/device_path_to_text.h"
#include "devicepath/text_to_device_path.h"
#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"

namespace {

using Bytes = std::vector<uint8_t>;

EFI_STATUS(EFIAPI *gAllocatePool)(UINT32 PoolType, UINTN Size, VOID **Buffer);
uint64_t gAllocatedBytes;

NODISCARD EFI_STATUS EFIAPI CountingAllocatePool(UINT32 PoolType, UINTN Size, VOID **Buffer) {
  gAllocatedBytes += Size;
  return gAllocatePool(PoolType, Size, Buffer);
}

// Counts the bytes of every allocation, on top of the pool's count of them.
class ConversionCostTest : public testing_env::PoolTest {
protected:
  void SetUp() override {
    gAllocatePool = BootServices->AllocatePool;
    gAllocatedBytes = 0;
    BootServices->AllocatePool = CountingAllocatePool;
  }
  void TearDown() override {
    BootServices->AllocatePool = gAllocatePool;
    PoolTest::TearDown();
  }
};

// Nodes PCI nodes, an instance closed after every eighth, and the path that
// it must give.
struct LongPath {
  std::u16string Text;
  Bytes Expected;
};

LongPath RepeatedPciPath(size_t Nodes) {
  const Bytes Pci = {0x01, 0x01, 0x06, 0x00, 0x02, 0x01};
  const Bytes Instance = {0x7F, 0x01, 0x04, 0x00};
  LongPath Path;
  for (size_t Index = 0; Index < Nodes; Index++) {
    bool Closes = Index % 8 == 7 && Index + 1 < Nodes;
    Path.Text += Closes ? u"Pci(0x1,0x2)," : u"Pci(0x1,0x2)/";
    Path.Expected.insert(Path.Expected.end(), Pci.begin(), Pci.end());
    if (Closes) Path.Expected.insert(Path.Expected.end(), Instance.begin(), Instance.end());
  }
  Path.Expected.insert(Path.Expected.end(), {0x7F, 0xFF, 0x04, 0x00});
  return Path;
}

// Each node costs its text copy, its parameter copy and itself; the path
// buffer costs a logarithmic number of allocations, whatever the instances.
TEST_F(ConversionCostTest, AllocationsAreThreePerNodeAndLogarithmicForThePath) {
  for (size_t Nodes : {1000u, 10000u}) {
    SCOPED_TRACE(Nodes);
    LongPath Path = RepeatedPciPath(Nodes);
    uint64_t Before = Pool().Allocations();
    ASSERT_EQ(testing_env::ConvertPath(Path.Text), Path.Expected);
    uint64_t Allocations = Pool().Allocations() - Before;
    EXPECT_LE(Allocations, 3 * Nodes + 2 * std::log2(Nodes) + 4);
  }
}

// 100,000 nodes: appending node by node copies some 30 GB and takes minutes.
// Here the bytes allocated stay within a small multiple of the text and the
// path, and the time is far from minutes even under the sanitizers.
TEST_F(ConversionCostTest, LongTextConvertsInLinearVolumeAndTime) {
  LongPath Path = RepeatedPciPath(100000);
  auto Start = std::chrono::steady_clock::now();
  Bytes Got = testing_env::ConvertPath(Path.Text);
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  ASSERT_EQ(Got, Path.Expected);
  uint64_t TextBytes = (Path.Text.size() + 1) * sizeof(char16_t);
  EXPECT_LE(gAllocatedBytes, 5 * (TextBytes + Path.Expected.size()));
  EXPECT_LT(Seconds, 10.0);
}

// The reverse direction: each node costs the three allocations of its check
// through TextToDeviceNode, the text buffer a logarithmic number, and the
// bytes stay within a small multiple of the text and the path.
TEST_F(ConversionCostTest, TextOfALongPathIsLinearInAllocationsAndVolume) {
  for (size_t Nodes : {1000u, 100000u}) {
    SCOPED_TRACE(Nodes);
    LongPath Path = RepeatedPciPath(Nodes);
    uint64_t Before = Pool().Allocations();
    gAllocatedBytes = 0;
    auto Start = std::chrono::steady_clock::now();
    CHAR16 *Text = DevicePathToText(Path.Expected.data(), Path.Expected.size());
    double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    ASSERT_NE(Text, nullptr);
    std::u16string Got = Text;
    BootServices->FreePool(Text);
    // The text is the one the path was made from, less its last '/'.
    EXPECT_EQ(Got + u"/", Path.Text);
    EXPECT_LE(Pool().Allocations() - Before, 3 * Nodes + 2 * std::log2(Nodes) + 4);
    uint64_t TextBytes = (Got.size() + 1) * sizeof(char16_t);
    EXPECT_LE(gAllocatedBytes, 5 * (TextBytes + Path.Expected.size()));
    EXPECT_LT(Seconds, 10.0);
  }
}

} // namespace
