/*
 * Checks how device paths are built, measured and joined, by comparing raw bytes written as hex
 * strings. Table tests turn the hex into bytes, place them in an OddBuffer, call the function and
 * compare both the result and the untouched input. Results that come from the pool go through the
 * fixture's Take, which checks that the block is live and the path valid, copies the bytes and
 * frees the block. Failure tests tell the simulated pool which allocation request to refuse and
 * expect null.
 */
#include "devicepath/device_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/pool_environment.h"

namespace {

using testing_env::BytesOf;
using testing_env::HexBytes;
using Bytes = std::vector<uint8_t>;

// Type 7F, subtype FF, then the Length as a little-endian 16-bit value: 04 00 is 4, the header
// alone.
const char *const EndPath = "7F FF 04 00";
// Differs from EndPath only in its subtype, 01 instead of FF, so a walk that tests the type alone
// would stop here too early.
const char *const EndInstance = "7F 01 04 00";
// An ACPI PciRoot node (12 bytes) and two PCI nodes (6 bytes).
const char *const AcpiNode = "02 01 0C 00 D0 41 03 0A 00 00 00 00";
const char *const PciNodeA = "01 01 06 00 01 08";
// Its data differs from PciNodeA's, so a result with the two nodes swapped cannot compare equal.
const char *const PciNodeB = "01 01 06 00 03 00";

// Puts a space after each part, the last one included, so the result is meant for HexBytes and not
// for comparison as text.
std::string Hex(std::initializer_list<std::string> Parts) {
  std::string Text;
  for (const std::string &Part : Parts)
    Text += Part + " ";
  return Text;
}

// Bytes placed at an odd address, so that any aligned access to a Length
// field or to node data is caught by UBSan.
class OddBuffer {
public:
  // One spare byte in front makes the data start at an odd address. With empty Data, Path() points
  // past the storage and must not be read; the table tests pass nullptr in that case.
  explicit OddBuffer(const Bytes &Data) : Storage_(Data.size() + 1) {
    std::copy(Data.begin(), Data.end(), Storage_.begin() + 1);
  }
  // The pointer is into Storage_, so it is valid only while this buffer lives.
  const EFI_DEVICE_PATH_PROTOCOL *Path() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Storage_.data() + 1);
  }
  Bytes Contents() const { return Bytes(Storage_.begin() + 1, Storage_.end()); }

private:
  Bytes Storage_;
};

class DevicePathTest : public testing_env::PoolTest {
protected:
  // The whole path as bytes, released afterwards; empty for null.
  Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
    if (Path == nullptr) return {};
    EXPECT_TRUE(Pool().IsLive(Path)) << "result is not a pool allocation";
    // DevicePathSize is 0 for an invalid path, so such a result arrives here as no bytes and fails
    // the check below. These checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value, and the block still gets freed.
    Bytes Result = BytesOf(Path, DevicePathSize(Path));
    EXPECT_FALSE(Result.empty()) << "result is not a valid path";
    BootServices->FreePool(Path);
    return Result;
  }
};

TEST(EndDevicePathTest, IsTheEndOfEntirePathNode) {
  EXPECT_EQ(BytesOf(&mEndDevicePath, sizeof(mEndDevicePath)), HexBytes(EndPath));
}

// The header takes 4 bytes, so 3 is the largest length to refuse. The zero allocation count shows
// that the length is checked before the pool is asked.
TEST_F(DevicePathTest, NewDeviceNodeShorterThanHeaderAllocatesNothing) {
  for (UINT16 Length : {0, 1, 3}) {
    SCOPED_TRACE(Length);
    EXPECT_EQ(NewDeviceNode(0x01, 0x01, Length), nullptr);
  }
  EXPECT_EQ(Pool().Allocations(), 0u);
}

TEST_F(DevicePathTest, NewDeviceNodeSetsHeaderAndZeroFillsData) {
  struct Case {
    UINT8 Type, SubType;
    UINT16 Length;
    std::string Expected;
  };
  // The last case needs both Length bytes: 0x1234 is stored as 34 12, and its 4660 - 4 = 4656 data
  // bytes are 9312 hex zeros.
  const Case Cases[] = {
      {0x01, 0x01, 4, "01 01 04 00"},
      {0x03, 0x12, 10, "03 12 0A 00 00 00 00 00 00 00"},
      {0x04, 0x04, 0x1234, "04 04 34 12" + std::string(2 * (0x1234 - 4), '0')},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Length);
    EFI_DEVICE_PATH_PROTOCOL *Node = NewDeviceNode(C.Type, C.SubType, C.Length);
    ASSERT_NE(Node, nullptr);
    // The pool fills fresh blocks with a pattern, so missing zeroing shows.
    EXPECT_EQ(BytesOf(Node, C.Length), HexBytes(C.Expected));
    BootServices->FreePool(Node);
  }
}

TEST_F(DevicePathTest, NewDeviceNodeGivesNullWhenPoolFails) {
  Pool().FailAllocation(1);
  EXPECT_EQ(NewDeviceNode(0x01, 0x01, 6), nullptr);
}

struct PathCase {
  const char *Name;
  std::string Path; // hex bytes, possibly with data after the end node
  bool Valid;
  UINTN Size;
};

TEST(DevicePathValidityTest, SizeAndValidityOfPaths) {
  // Size includes the end node, so the second case is 12 + 6 + 4 = 22, and the third is 6 + 4 = 10
  // because the FF FF after the end node is not counted. A file path node must end in a whole zero
  // CHAR16: 00 41 reads as 0x4100 and fails although its low byte is zero.
  const PathCase Cases[] = {
      {"end node alone", EndPath, true, 4},
      {"12-byte and 6-byte node", Hex({AcpiNode, PciNodeA, EndPath}), true, 22},
      {"walk stops at the end node", Hex({PciNodeA, EndPath, "FF FF"}), true, 10},
      {"end node of length 5", "7F FF 05 00 00", false, 0},
      {"end node of length 3", "7F FF 03 00", false, 0},
      {"node of length 2", Hex({"01 01 02 00", EndPath}), false, 0},
      {"node of length 0", Hex({"01 01 00 00", EndPath}), false, 0},
      {"terminated file path", Hex({"04 04 08 00 41 00 00 00", EndPath}), true, 12},
      {"empty file path name", Hex({"04 04 06 00 00 00", EndPath}), true, 10},
      {"unterminated file path", Hex({"04 04 08 00 41 00 42 00", EndPath}), false, 0},
      {"file path high byte only zero", Hex({"04 04 06 00 00 41", EndPath}), false, 0},
      // Its last CHAR16 is its own Length field.
      {"4-byte file path node", Hex({"04 04 04 00", EndPath}), false, 0},
      {"unterminated non-file-path media node", Hex({"04 03 06 00 41 42", EndPath}), true, 10},
      {"end of instance inside", Hex({PciNodeA, EndInstance, PciNodeB, EndPath}), true, 20},
      {"end of instance first", Hex({EndInstance, EndPath}), true, 8},
      {"bad node after end of instance", Hex({EndInstance, "01 01 01 00", EndPath}), false, 0},
  };
  for (const PathCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    OddBuffer Buffer(HexBytes(C.Path));
    EXPECT_EQ(IsDevicePathValid(Buffer.Path()), C.Valid);
    EXPECT_EQ(DevicePathSize(Buffer.Path()), C.Size);
    EXPECT_EQ(Buffer.Contents(), HexBytes(C.Path));
  }
}

TEST(DevicePathValidityTest, NullPathIsInvalidWithSizeZero) {
  EXPECT_FALSE(IsDevicePathValid(nullptr));
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
}

// Shared by the two append tables. Second is a whole path for AppendDevicePath but a single node,
// without an end node, for AppendDeviceNode.
struct AppendCase {
  const char *Name;
  const char *First;    // hex, or nullptr for a null argument
  const char *Second;   // hex, or nullptr for a null argument
  std::string Expected; // "" for a null result
};

TEST_F(DevicePathTest, AppendDevicePathCases) {
  // The cases keep bare pointers into these strings, so the strings must be declared before the
  // table and outlive it.
  const std::string OneNode = Hex({PciNodeA, EndPath});
  const std::string TwoInstances = Hex({PciNodeA, EndInstance, PciNodeB, EndPath});
  const std::string Acpi = Hex({AcpiNode, EndPath});
  const std::string Invalid = Hex({"01 01 02 00", EndPath});
  const std::string BadEnd = "7F FF 05 00 00";
  const AppendCase Cases[] = {
      {"null and null", nullptr, nullptr, EndPath},
      {"null and path", nullptr, OneNode.c_str(), OneNode},
      {"path and null", OneNode.c_str(), nullptr, OneNode},
      {"two paths", Acpi.c_str(), OneNode.c_str(), Hex({AcpiNode, PciNodeA, EndPath})},
      {"end node first", EndPath, OneNode.c_str(), OneNode},
      {"end node second", OneNode.c_str(), EndPath, OneNode},
      {"two-instance first keeps its end of instance", TwoInstances.c_str(), Acpi.c_str(),
       Hex({PciNodeA, EndInstance, PciNodeB, AcpiNode, EndPath})},
      {"two-instance second", Acpi.c_str(), TwoInstances.c_str(),
       Hex({AcpiNode, PciNodeA, EndInstance, PciNodeB, EndPath})},
      {"invalid first", Invalid.c_str(), OneNode.c_str(), ""},
      {"invalid second", OneNode.c_str(), Invalid.c_str(), ""},
      {"copy of invalid (null first)", nullptr, BadEnd.c_str(), ""},
      {"copy of invalid (null second)", Invalid.c_str(), nullptr, ""},
  };
  for (const AppendCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    OddBuffer First(C.First ? HexBytes(C.First) : Bytes());
    OddBuffer Second(C.Second ? HexBytes(C.Second) : Bytes());
    EFI_DEVICE_PATH_PROTOCOL *Result =
        AppendDevicePath(C.First ? First.Path() : nullptr, C.Second ? Second.Path() : nullptr);
    // Checked apart from the bytes, because Take returns no bytes for null and for an invalid path
    // alike. It must also come first, since Take frees the result.
    EXPECT_EQ(Result == nullptr, C.Expected.empty());
    EXPECT_EQ(Take(Result), HexBytes(C.Expected));
    if (C.First) {
      EXPECT_EQ(First.Contents(), HexBytes(C.First));
    }
    if (C.Second) {
      EXPECT_EQ(Second.Contents(), HexBytes(C.Second));
    }
  }
}

TEST_F(DevicePathTest, AppendDevicePathReturnsANewCopyEvenOfOnePath) {
  OddBuffer Path(HexBytes(Hex({PciNodeA, EndPath})));
  EFI_DEVICE_PATH_PROTOCOL *Copy = AppendDevicePath(Path.Path(), nullptr);
  ASSERT_NE(Copy, nullptr);
  // Compared while the copy is still live, since Take releases it. A caller may free the result
  // without touching the path it passed in.
  EXPECT_NE(static_cast<const void *>(Copy), static_cast<const void *>(Path.Path()));
  EXPECT_EQ(Take(Copy), HexBytes(Hex({PciNodeA, EndPath})));
}

TEST_F(DevicePathTest, AppendDevicePathGivesNullWhenPoolFails) {
  OddBuffer First(HexBytes(Hex({AcpiNode, EndPath})));
  OddBuffer Second(HexBytes(Hex({PciNodeA, EndPath})));
  Pool().FailAllocation(1);
  EXPECT_EQ(AppendDevicePath(First.Path(), Second.Path()), nullptr);
  // Requests are numbered through the whole test and a refused one counts, so the next request is
  // the second.
  Pool().FailAllocation(2);
  EXPECT_EQ(AppendDevicePath(nullptr, nullptr), nullptr);
}

TEST_F(DevicePathTest, AppendDeviceNodeCases) {
  const std::string OneNode = Hex({PciNodeA, EndPath});
  const std::string TwoInstances = Hex({PciNodeA, EndInstance, PciNodeB, EndPath});
  const std::string Invalid = Hex({"01 01 02 00", EndPath});
  // Second is read only up to its own Length, so the EE EE bytes must not show up in the result.
  // The last two cases fail because of the node: its final CHAR16 is 0x0041 in one and its own
  // Length field, 0x0004, in the other.
  const AppendCase Cases[] = {
      {"null path, null node", nullptr, nullptr, EndPath},
      {"null path and node", nullptr, AcpiNode, Hex({AcpiNode, EndPath})},
      {"path and null node", OneNode.c_str(), nullptr, OneNode},
      {"path and node", OneNode.c_str(), AcpiNode, Hex({PciNodeA, AcpiNode, EndPath})},
      {"two-instance path and node", TwoInstances.c_str(), AcpiNode,
       Hex({PciNodeA, EndInstance, PciNodeB, AcpiNode, EndPath})},
      {"end of instance node", OneNode.c_str(), EndInstance, Hex({PciNodeA, EndInstance, EndPath})},
      {"header-only node", OneNode.c_str(), "05 01 04 00", Hex({PciNodeA, "05 01 04 00", EndPath})},
      {"only Length bytes of the node are read", nullptr, "01 01 06 00 01 08 EE EE",
       Hex({PciNodeA, EndPath})},
      {"invalid path", Invalid.c_str(), AcpiNode, ""},
      {"unterminated file path node", OneNode.c_str(), "04 04 06 00 41 00", ""},
      {"4-byte file path node", nullptr, "04 04 04 00", ""},
  };
  for (const AppendCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    OddBuffer Path(C.First ? HexBytes(C.First) : Bytes());
    OddBuffer Node(C.Second ? HexBytes(C.Second) : Bytes());
    EFI_DEVICE_PATH_PROTOCOL *Result =
        AppendDeviceNode(C.First ? Path.Path() : nullptr, C.Second ? Node.Path() : nullptr);
    EXPECT_EQ(Result == nullptr, C.Expected.empty());
    EXPECT_EQ(Take(Result), HexBytes(C.Expected));
    if (C.First) {
      EXPECT_EQ(Path.Contents(), HexBytes(C.First));
    }
    if (C.Second) {
      EXPECT_EQ(Node.Contents(), HexBytes(C.Second));
    }
  }
}

TEST_F(DevicePathTest, AppendDeviceNodeRejectsNodeShorterThanHeader) {
  OddBuffer Path(HexBytes(Hex({PciNodeA, EndPath})));
  for (const char *Header : {"01 01 00 00", "01 01 02 00", "01 01 03 00"}) {
    SCOPED_TRACE(Header);
    // Exactly the header in its own heap block: ASan reports any read past it.
    std::unique_ptr<uint8_t[]> Block(new uint8_t[4]);
    Bytes Data = HexBytes(Header);
    std::copy(Data.begin(), Data.end(), Block.get());
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Block.get());
    EXPECT_EQ(AppendDeviceNode(Path.Path(), Node), nullptr);
    EXPECT_EQ(AppendDeviceNode(nullptr, Node), nullptr);
  }
  // Covers all six calls: a short node is refused before anything is allocated, with or without a
  // path.
  EXPECT_EQ(Pool().Allocations(), 0u);
}

TEST_F(DevicePathTest, AppendDeviceNodeGivesNullWhenEitherAllocationFails) {
  OddBuffer Path(HexBytes(Hex({PciNodeA, EndPath})));
  OddBuffer Node(HexBytes(AcpiNode));
  // The temporary one-node path, then the result.
  for (uint64_t Failing = 1; Failing <= 2; Failing++) {
    SCOPED_TRACE(Failing);
    // Read anew in each round because the numbering runs on. From a count of 0, round one refuses
    // request 1; round two starts at 1 and refuses request 3, after the temporary path got request
    // 2.
    uint64_t Base = Pool().Allocations();
    Pool().FailAllocation(Base + Failing);
    EXPECT_EQ(AppendDeviceNode(Path.Path(), Node.Path()), nullptr);
    // The count of refusals adds up over the rounds, so it equals Failing: 1, then 2.
    EXPECT_EQ(Pool().FailedAllocations(), Failing);
    // In round two this shows that the temporary path is released when the result cannot be
    // allocated.
    EXPECT_EQ(Pool().LiveCount(), 0u);
  }
  // Requests are numbered from 1, so 0 matches none and the same call now succeeds with the same
  // inputs.
  Pool().FailAllocation(0);
  EXPECT_EQ(Take(AppendDeviceNode(Path.Path(), Node.Path())),
            HexBytes(Hex({PciNodeA, AcpiNode, EndPath})));
}

} // namespace
