/*
 * Feeds node text to the hardware and ACPI parsers and compares the bytes of the nodes they build.
 * The ExpectNodes rows pair a text with hex bytes: type, subtype, a little-endian length that
 * counts the four header bytes, then the fields. The bound tests sit around the largest 16-bit
 * length and expect no node beyond it. The allocation tests call parsers directly, arm one pool
 * allocation to fail and disarm it afterwards. A test that gets a node straight from a parser owns
 * it and frees it through BootServices.
 */
#include "devicepath/parsers/hardware_acpi.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/testing/node_expect.h"
#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"

namespace {

using testing_env::ConvertNode;
using testing_env::ExpectNodes;
using testing_env::HexBytes;
using testing_env::NodeCase;
using testing_env::SameBytes;
using testing_env::U16;

class HardwareAcpiParsersTest : public testing_env::PoolTest {};

// EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 and its 16 stored bytes.
const std::string GuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
// The first three GUID groups are stored low byte first, so EC87D643 becomes 43 D6 87 EC, while
// the last eight bytes keep their text order. The trailing blank lets a row append data bytes
// directly.
const std::string GuidBytes = "43 D6 87 EC A4 EB B5 4B A1 E5 3F 3E 36 B2 0D A9 ";
const std::string ZeroGuid = "00000000 0000 0000 0000000000000000 ";

// Writes the length low byte first: 65,535 gives FF FF and 24 gives 18 00. The casts drop anything
// above 16 bits, so a length of 65,536 would read 0 here.
std::vector<uint8_t> Header(uint8_t Type, uint8_t SubType, size_t Length) {
  return {Type, SubType, uint8_t(Length), uint8_t(Length >> 8)};
}

// Appends the low byte first, so 0x102 becomes 02 01 00 00.
void AppendU32(std::vector<uint8_t> &Bytes, uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8)
    Bytes.push_back(uint8_t(Value >> Shift));
}

// Path takes the type from its first parameter, while HardwarePath and AcpiPath fix it at 1 and 2
// and start with the subtype. Type and subtype keep their low byte, so 0x104 is stored as 04. The
// data is bare hex, and a last odd digit is dropped: ABC gives the single byte AB and a length of
// 5.
TEST_F(HardwareAcpiParsersTest, TypedNodes) {
  ExpectNodes({
      {"Path()", "00 00 04 00"},
      {"Path(1,1,0102)", "01 01 06 00 01 02"},
      {"Path(0x104,0x2,ab)", "04 02 05 00 AB"},
      {"Path(3,0x18,0a0B0c,ignored)", "03 18 07 00 0A 0B 0C"},
      {"HardwarePath()", "01 00 04 00"},
      {"HardwarePath(5)", "01 05 04 00"},
      {"HardwarePath(5,ABC)", "01 05 05 00 AB"},
      {"HardwarePath(0x1FF,12)", "01 FF 05 00 12"},
      // A character that is no hex digit keeps the length and zeroes all data.
      {"HardwarePath(1,0x12)", "01 01 06 00 00 00"},
      {"HardwarePath(1,12 34)", "01 01 06 00 00 00"},
      {"AcpiPath()", "02 00 04 00"},
      {"AcpiPath(1,D041030A00000000)", "02 01 0C 00 D0 41 03 0A 00 00 00 00"},
      {"AcpiPath(7,ABC)", "02 07 05 00 AB"},
  });
}

// The text names the device before the function, but the node stores the function first:
// Pci(0x8,0x1) ends in 01 08. Values wider than their field keep the low bits, so PcCard(300),
// which is 0x12C, stores 2C, and Ctrl keeps 32 bits.
TEST_F(HardwareAcpiParsersTest, PciPcCardCtrl) {
  ExpectNodes({
      {"Pci(0x8,0x1)", "01 01 06 00 01 08"},
      {"Pci(0x0,0x3)", "01 01 06 00 03 00"},
      {"Pci()", "01 01 06 00 00 00"},
      {"Pci(1)", "01 01 06 00 00 01"},
      {"Pci(31,7)", "01 01 06 00 07 1F"},
      {"Pci(0x108,0x2)", "01 01 06 00 02 08"},
      {"PcCard()", "01 02 05 00 00"},
      {"PcCard(0x12)", "01 02 05 00 12"},
      {"PcCard(300)", "01 02 05 00 2C"},
      {"Ctrl()", "01 05 08 00 00 00 00 00"},
      {"Ctrl(1,2)", "01 05 08 00 01 00 00 00"},
      {"Ctrl(0x123456789)", "01 05 08 00 89 67 45 23"},
  });
}

// The same digits differ between the two keywords. For MemoryMapped, 1000 is decimal, 0x3E8,
// stored as E8 03; for BMC it is 0x1000, stored as 00 10. With a 0x prefix both read hexadecimal.
TEST_F(HardwareAcpiParsersTest, MemoryMappedIsDecimalAndBmcHexadecimal) {
  ExpectNodes({
      {"MemoryMapped()", "01 03 18 00 00000000 0000000000000000 0000000000000000"},
      {"MemoryMapped(0,1000,2000)", "01 03 18 00 00000000 E803000000000000 D007000000000000"},
      {"MemoryMapped(0x100000003,0xFEDC0000,0xFFFFFFFFFFFFFFFF)",
       "01 03 18 00 03000000 0000DCFE00000000 FFFFFFFFFFFFFFFF"},
      {"MemoryMapped(11,0x123456789A)", "01 03 18 00 0B000000 9A78563412000000 0000000000000000"},
      {"BMC()", "01 06 0D 00 00 0000000000000000"},
      {"BMC(1,1000)", "01 06 0D 00 01 0010000000000000"},
      {"BMC(0x102,0xFEDC0000)", "01 06 0D 00 02 0000DCFE00000000"},
      {"BMC(2,fedcba9876543210)", "01 06 0D 00 02 1032547698BADCFE"},
  });
}

// The length is 20 plus the data bytes, counted from the characters present before they are
// converted. 0xAB is thus four characters and reserves two bytes, which stay zero because x is no
// hex digit. A GUID in braces or one character short leaves 16 zero bytes, but the data after it
// is still converted.
TEST_F(HardwareAcpiParsersTest, VenHw) {
  ExpectNodes({
      {"VenHw(" + GuidText + ")", "01 04 14 00 " + GuidBytes},
      {"VenHw(" + GuidText + ",ABCD)", "01 04 16 00 " + GuidBytes + "AB CD"},
      // An odd data count rounds up and leaves every data byte zero.
      {"VenHw(" + GuidText + ",ABC)", "01 04 16 00 " + GuidBytes + "00 00"},
      {"VenHw(" + GuidText + ",A)", "01 04 15 00 " + GuidBytes + "00"},
      {"VenHw(" + GuidText + ",0xAB)", "01 04 16 00 " + GuidBytes + "00 00"},
      {"VenHw()", "01 04 14 00 " + ZeroGuid},
      {"VenHw({" + GuidText + "},AB)", "01 04 15 00 " + ZeroGuid + "AB"},
      {"VenHw(" + GuidText.substr(0, 35) + ",AB)", "01 04 15 00 " + ZeroGuid + "AB"},
  });
}

// The HID is one little-endian 32-bit value, letters in its low half and product in its high half.
// ABC packs as 0x400 + 0x40 + 3 = 0x443, stored as 43 04. The UID after it keeps its low 32 bits.
// The named keywords fix the HID and take just the UID, PciRoot using PNP0A03 and PcieRoot
// PNP0A08.
TEST_F(HardwareAcpiParsersTest, AcpiAndFixedHids) {
  ExpectNodes({
      {"PciRoot(0x0)", "02 01 0C 00 D0 41 03 0A 00 00 00 00"},
      {"Acpi(PNP0A03,0)", "02 01 0C 00 D0 41 03 0A 00 00 00 00"},
      // Only the low five bits of each letter count.
      {"Acpi(pnp0a03,0)", "02 01 0C 00 D0 41 03 0A 00 00 00 00"},
      {"Acpi(PNP0A03,0x10)", "02 01 0C 00 D0 41 03 0A 10 00 00 00"},
      {"Acpi(PNP0501)", "02 01 0C 00 D0 41 01 05 00 00 00 00"},
      {"Acpi(ABC0000,1)", "02 01 0C 00 43 04 00 00 01 00 00 00"},
      {"Acpi(PNP1FFFF,0x1FFFFFFFF)", "02 01 0C 00 D0 41 FF FF FF FF FF FF"},
      {"Acpi()", "02 01 0C 00 00 00 00 00 00 00 00 00"},
      {"Acpi(PN,3)", "02 01 0C 00 C0 41 00 00 03 00 00 00"},
      {"PciRoot()", "02 01 0C 00 D0 41 03 0A 00 00 00 00"},
      {"PciRoot(0x100000002)", "02 01 0C 00 D0 41 03 0A 02 00 00 00"},
      {"PcieRoot(1)", "02 01 0C 00 D0 41 08 0A 01 00 00 00"},
      {"Floppy(2)", "02 01 0C 00 D0 41 04 06 02 00 00 00"},
      {"Keyboard()", "02 01 0C 00 D0 41 01 03 00 00 00 00"},
      {"Serial(0x1)", "02 01 0C 00 D0 41 01 05 01 00 00 00"},
      {"ParallelPort(0)", "02 01 0C 00 D0 41 01 04 00 00 00 00"},
  });
}

// Both the numbers and the strings change places: the text gives HID, CID, UID and then their
// strings in that order, while the node holds HID, UID, CID and the HID, UID and CID strings. With
// a, b, c the tail is therefore a, c, b. The shortest node is 19 bytes: 16 fixed bytes and three
// terminators.
TEST_F(HardwareAcpiParsersTest, AcpiExStoresUidStringBeforeCidString) {
  ExpectNodes({
      {"AcpiEx(PNP0A03,PNP0A08,5,a,b,c)",
       "02 02 16 00 D041030A 05000000 D041080A 61 00 63 00 62 00"},
      {"AcpiEx(PNP0A03,PNP0A08,0,HID,,UID)",
       "02 02 19 00 D041030A 00000000 D041080A 48 49 44 00 55 49 44 00 00"},
      {"AcpiEx()", "02 02 13 00 00000000 00000000 00000000 00 00 00"},
      // Unlike AcpiExp, a CID of "0" still goes through the EISA id parser.
      {"AcpiEx(PNP0A03,0,0x1FFFFFFFF)", "02 02 13 00 D041030A FFFFFFFF 00400000 00 00 00"},
  });
}

// The third parameter becomes the UID string; the numeric UID stays 0 and the HID and CID strings
// stay empty, leaving just their terminators. A CID text that begins with 0 and has no x next is
// stored as 0, so 0A08 does not reach the EISA packing, while P does and gives 0x4000.
TEST_F(HardwareAcpiParsersTest, AcpiExpHasOnlyAUidString) {
  ExpectNodes({
      {"AcpiExp(PNP0A03,0,abc)", "02 02 16 00 D041030A 00000000 00000000 00 61 62 63 00 00"},
      {"AcpiExp(PNP0A03,PNP0A08,x)", "02 02 14 00 D041030A 00000000 D041080A 00 78 00 00"},
      {"AcpiExp(PNP0A03,0A08,x)", "02 02 14 00 D041030A 00000000 00000000 00 78 00 00"},
      {"AcpiExp(PNP0A03)", "02 02 13 00 D041030A 00000000 00000000 00 00 00"},
      {"AcpiExp(PNP0A03,P,)", "02 02 13 00 D041030A 00000000 00400000 00 00 00"},
      {"AcpiExp()", "02 02 13 00 00000000 00000000 00000000 00 00 00"},
  });
}

// An id written 0x... is the low 32 bits of its hex value, in every HID and
// CID parameter; in AcpiExp before the rule that a CID beginning with 0 is 0.
TEST_F(HardwareAcpiParsersTest, HidAndCidWrittenAsNumbers) {
  // Numbers cut to 32 bits lose their top digits: 0x1234567890 becomes 0x34567890. In 00x5 the
  // characters 0, 0, x keep 16, 16 and 24, which pack to 0x4218, and the 5 is the product. In
  // x0A03 the letters are x, 0, A, giving 0x6201, and 03 is the product.
  ExpectNodes({
      {"Acpi(0x0A0341D0,1)", "02 01 0C 00 D0 41 03 0A 01 00 00 00"},
      {"Acpi(0X8000abcd,0)", "02 01 0C 00 CD AB 00 80 00 00 00 00"},
      {"Acpi(0x1234567890,0)", "02 01 0C 00 90 78 56 34 00 00 00 00"},
      {"Acpi(0x,0)", "02 01 0C 00 00 00 00 00 00 00 00 00"},
      {"Acpi(0x1FFFFFFFFFFFFFFFF,0)", "02 01 0C 00 FF FF FF FF 00 00 00 00"},
      // Only a leading 0x counts: these are still three letters and a product.
      {"Acpi(00x5,0)", "02 01 0C 00 18 42 05 00 00 00 00 00"},
      {"Acpi(x0A03,0)", "02 01 0C 00 01 62 03 00 00 00 00 00"},
      {"AcpiEx(0x80000001,0X0,2,,,)", "02 02 13 00 01000080 02000000 00000000 00 00 00"},
      {"AcpiEx(PNP0A03,0xFFFF41D0,0,,,)", "02 02 13 00 D041030A 00000000 D041FFFF 00 00 00"},
      {"AcpiExp(0x1,0x0A0841D0,u)", "02 02 14 00 01000000 00000000 D041080A 00 75 00 00"},
      {"AcpiExp(PNP0A03,0X8000FFFF,)", "02 02 13 00 D041030A 00000000 FFFF0080 00 00 00"},
      {"AcpiExp(PNP0A03,0x0,)", "02 02 13 00 D041030A 00000000 00000000 00 00 00"},
      {"AcpiExp(PNP0A03,0123,)", "02 02 13 00 D041030A 00000000 00000000 00 00 00"},
  });
}

TEST_F(HardwareAcpiParsersTest, AcpiStringsKeepTheLowByteOfEachCharacter) {
  // U+0141 keeps 41, U+20AC keeps AC and U+0162 keeps 62. The length 0x17 counts one byte per
  // character, not two: 16 fixed bytes, four characters and three terminators.
  std::vector<uint8_t> Node = ConvertNode(u"AcpiEx(PNP0A03,,,\u0141\u20AC,z,\u0162)");
  EXPECT_EQ(Node, HexBytes("02 02 17 00 D041030A 00000000 00000000 41 AC 00 62 00 7A 00"));
  Node = ConvertNode(u"AcpiExp(PNP0A03,,\u0141)");
  EXPECT_EQ(Node, HexBytes("02 02 14 00 D041030A 00000000 00000000 00 41 00 00"));
}

// The first value is stored even when it is empty, as 0. Further values are added until an empty
// parameter ends the list, so 1,,3 holds one value and the 3 is not reached. Text that is no
// number counts as a value of 0 and does not end the list.
TEST_F(HardwareAcpiParsersTest, AcpiAdrLists) {
  ExpectNodes({
      {"AcpiAdr()", "02 03 08 00 00000000"},
      {"AcpiAdr(1)", "02 03 08 00 01000000"},
      {"AcpiAdr(1,2,3)", "02 03 10 00 01000000 02000000 03000000"},
      {"AcpiAdr(1,,3)", "02 03 08 00 01000000"},
      {"AcpiAdr(,5)", "02 03 08 00 00000000"},
      {"AcpiAdr(1,2,)", "02 03 0C 00 01000000 02000000"},
      {"AcpiAdr(0x80010100,0x100000001)", "02 03 0C 00 00010180 01000000"},
      {"AcpiAdr(x,y)", "02 03 0C 00 00000000 00000000"},
  });
}

TEST_F(HardwareAcpiParsersTest, ControllerPathConverts) {
  EXPECT_EQ(testing_env::ConvertPath(u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)"),
            HexBytes("02 01 0C 00 D0 41 03 0A 00 00 00 00"
                     "01 01 06 00 01 08"
                     "01 01 06 00 03 00"
                     "7F FF 04 00"));
}

// Raw data right up to the 16-bit length, and one byte more.
TEST_F(HardwareAcpiParsersTest, TypedNodeDataBound) {
  struct {
    std::string Keyword;
    uint8_t Type;
  } Rows[] = {{"Path(3,", 3}, {"HardwarePath(", 1}, {"AcpiPath(", 2}};
  for (const auto &Row : Rows) {
    // An odd count drops its last digit, so 131,063 characters still fit;
    // 131,072 would wrap the length round to a header-only node.
    for (size_t Digits : {size_t(131062), size_t(131063), size_t(131064), size_t(131072)}) {
      SCOPED_TRACE(Row.Keyword + std::to_string(Digits));
      std::string Text = Row.Keyword + "9," + std::string(Digits, '5') + ")";
      std::vector<uint8_t> Expected;
      // The 65,535-byte limit less the four header bytes leaves 65,531 data bytes. 131,062 and
      // 131,063 digits both halve to that and fit, while 131,064 gives 65,532 and must yield no
      // node, which shows up as an empty vector.
      if (Digits / 2 <= 65531) {
        Expected = Header(Row.Type, 9, 4 + Digits / 2);
        Expected.resize(4 + Digits / 2, 0x55);
      }
      EXPECT_TRUE(SameBytes(ConvertNode(U16(Text)), Expected));
    }
  }
}

TEST_F(HardwareAcpiParsersTest, VendorNodeDataBound) {
  // 131,072 digits would wrap the length round to a node of 20 bytes.
  for (size_t Digits : {size_t(131030), size_t(131029), size_t(131031), size_t(131072)}) {
    SCOPED_TRACE(Digits);
    std::string Text = "VenHw(" + GuidText + "," + std::string(Digits, 'c') + ")";
    // Vendor data rounds up, so 131,029 digits need the same 65,515 bytes as 131,030, and 131,031
    // already need one too many.
    size_t DataSize = (Digits + 1) / 2;
    std::vector<uint8_t> Expected;
    if (DataSize <= 65515) {
      Expected = Header(1, 4, 20 + DataSize);
      std::vector<uint8_t> Guid = HexBytes(GuidBytes);
      Expected.insert(Expected.end(), Guid.begin(), Guid.end());
      // The resize fills just the data behind the header and GUID: CC for an even number of c
      // digits, zero for an odd one.
      Expected.resize(20 + DataSize, Digits % 2 == 0 ? 0xCC : 0x00);
    }
    EXPECT_TRUE(SameBytes(ConvertNode(U16(Text)), Expected));
  }
}

TEST_F(HardwareAcpiParsersTest, AcpiExStringBound) {
  // 65,516 characters in all fill the node to 65,535 bytes; 65,521 would wrap
  // the length round to a header-only node.
  for (size_t CidLength : {size_t(5516), size_t(5517), size_t(5521)}) {
    SCOPED_TRACE(CidLength);
    std::string Text = "AcpiEx(PNP0A03,PNP0A08,7," + std::string(30000, 'h') + "," +
                       std::string(CidLength, 'c') + "," + std::string(30000, 'u') + ")";
    std::vector<uint8_t> Expected;
    if (CidLength == 5516) {
      Expected = HexBytes("02 02 FF FF D041030A 07000000 D041080A");
      Expected.insert(Expected.end(), 30000, 'h');
      Expected.push_back(0);
      // The UID string of u characters goes before the CID string although the text names it last.
      // The 16 fixed bytes, 65,516 characters and three terminators make 65,535.
      Expected.insert(Expected.end(), 30000, 'u');
      Expected.push_back(0);
      Expected.insert(Expected.end(), CidLength, 'c');
      Expected.push_back(0);
    }
    EXPECT_TRUE(SameBytes(ConvertNode(U16(Text)), Expected));
  }
}

TEST_F(HardwareAcpiParsersTest, AcpiExpStringBound) {
  for (size_t UidLength : {size_t(65516), size_t(65517), size_t(65521)}) {
    SCOPED_TRACE(UidLength);
    std::string Text = "AcpiExp(PNP0A03,0," + std::string(UidLength, 'u') + ")";
    std::vector<uint8_t> Expected;
    if (UidLength == 65516) {
      Expected = HexBytes("02 02 FF FF D041030A 00000000 00000000 00");
      Expected.insert(Expected.end(), UidLength, 'u');
      // One zero ends the UID string and the other is the empty CID string. The empty HID string
      // is the last 00 of the hex text above.
      Expected.insert(Expected.end(), 2, 0);
    }
    EXPECT_TRUE(SameBytes(ConvertNode(U16(Text)), Expected));
  }
}

// Called directly: a wrapped length of 0 would read back as no node.
TEST_F(HardwareAcpiParsersTest, AcpiAdrValueBound) {
  // 16,382 values need 4 + 4 * 16,382 = 65,532 bytes. One more makes 65,536, which is 0 in 16
  // bits.
  for (uint32_t Count : {16382u, 16383u}) {
    SCOPED_TRACE(Count);
    std::u16string Text;
    std::vector<uint8_t> Expected = Header(2, 3, 4 + 4 * Count);
    for (uint32_t Index = 1; Index <= Count; Index++) {
      Text += U16(std::to_string(Index) + (Index < Count ? "," : ""));
      AppendU32(Expected, Index);
    }
    EFI_DEVICE_PATH_PROTOCOL *Node = AcpiAdrNodeFromText(&Text[0]);
    if (Count > 16382) {
      EXPECT_EQ(Node, nullptr);
    } else {
      ASSERT_NE(Node, nullptr);
      EXPECT_TRUE(SameBytes(testing_env::BytesOf(Node, NodeLength(Node)), Expected));
    }
    if (Node != nullptr) BootServices->FreePool(Node);
  }
}

// Serials count from the parser's first allocation, its NewDeviceNode; each
// value after the first grows the node once.
TEST_F(HardwareAcpiParsersTest, AcpiAdrReleasesItsNodeWhenItCannotGrow) {
  // Serial 1 is the new node, 2 and 3 are the growth for the second and third value, and 4 is past
  // the last allocation, so that case must succeed. An empty Expected stands for a null result.
  struct {
    uint64_t FailedSerial;
    std::string Expected;
  } Cases[] = {
      {1, ""},
      {2, ""},
      {3, ""},
      {4, "02 03 10 00 01000000 02000000 03000000"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.FailedSerial);
    std::u16string Text = u"1,2,3";
    uint64_t Base = Pool().Allocations();
    uint64_t FailedBefore = Pool().FailedAllocations();
    Pool().FailAllocation(Base + Case.FailedSerial);
    EFI_DEVICE_PATH_PROTOCOL *Node = AcpiAdrNodeFromText(&Text[0]);
    // In the last case the armed allocation has not happened yet. Left armed, it would fail the
    // next pool allocation made by something else.
    Pool().FailAllocation(0);
    EXPECT_EQ(Pool().FailedAllocations() - FailedBefore, Case.Expected.empty() ? 1u : 0u);
    std::vector<uint8_t> Bytes;
    // The bytes are read out before the node goes back to the pool, since the comparison comes
    // after the free.
    if (Node != nullptr) {
      Bytes = testing_env::BytesOf(Node, NodeLength(Node));
      BootServices->FreePool(Node);
    }
    EXPECT_EQ(Bytes, HexBytes(Case.Expected));
  }
}

// Turns the keyword list of the parser header into a table of rows, so a parser added to that list
// is also covered by the allocation test below.
#define HARDWARE_ACPI_TEST_ROW(Keyword, Parser) {Keyword, Parser},
const DEVICE_NODE_PARSER Rows[] = {HARDWARE_ACPI_NODE_PARSERS(HARDWARE_ACPI_TEST_ROW)};

TEST_F(HardwareAcpiParsersTest, NoNodeWhenTheNodeCannotBeAllocated) {
  for (const DEVICE_NODE_PARSER &Row : Rows) {
    const std::u16string Keyword = Row.Keyword;
    SCOPED_TRACE(std::string(Keyword.begin(), Keyword.end()));
    std::u16string Text = u"1,2,3";
    uint64_t FailedBefore = Pool().FailedAllocations();
    Pool().FailAllocation(Pool().Allocations() + 1);
    EFI_DEVICE_PATH_PROTOCOL *Node = Row.Parser(&Text[0]);
    Pool().FailAllocation(0);
    EXPECT_EQ(Node, nullptr);
    // Ties the null result to the armed failure: a parser that returned null without asking the
    // pool for memory would leave this count at 0.
    EXPECT_EQ(Pool().FailedAllocations() - FailedBefore, 1u);
    if (Node != nullptr) BootServices->FreePool(Node);
  }
}

} // namespace
