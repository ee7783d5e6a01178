// Media, BBS and SATA node parsers, through the node parser table.
#include "devicepath/parsers/media_bbs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/byte_text.h"
#include "tests/testing/node_expect.h"
#include "tests/testing/node_text.h"

namespace {

using testing_env::ConvertNode;
using testing_env::ExpectNodes;
using testing_env::HexBytes;
using testing_env::NodeCase;
using testing_env::U16;
using testing_env::Zeros;

class MediaBbsParsersTest : public testing_env::PoolTest {};

// EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 in its binary layout.
const std::string GuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
const std::string GuidBytes = "43 D6 87 EC A4 EB B5 4B A1 E5 3F 3E 36 B2 0D A9 ";

// The four RAM disk types of the UEFI specification, as stored.
const std::string VirtualDiskBytes = "5A 53 AB 77 FC 45 4B 62 55 60 F7 B2 81 D1 F9 6E ";
const std::string VirtualCdBytes = "30 BD 5A 3D 75 41 CE 87 6D 64 D2 AD E5 23 C4 BB ";
const std::string PersistentDiskBytes = "C9 02 EA 5C 07 4D D3 69 26 9F 44 96 FB E0 96 F9 ";
const std::string PersistentCdBytes = "88 81 01 08 CD 42 48 BB 10 0F 53 87 D5 3D ED 3D ";

// Odd hex text is handled in two ways. MediaPath drops the last digit, so ABC gives AB and a
// length of 5. VenMedia rounds the size up and leaves the data zero, so ABC gives 00 00. A GUID
// that cannot be read leaves 16 zero bytes, yet the data after it is still stored.
TEST_F(MediaBbsParsersTest, TypedAndVendorForwarders) {
  ExpectNodes({
      {"MediaPath(4,4100)", "04 04 06 00 41 00"},
      {"MediaPath(0x9,ABC)", "04 09 05 00 AB"},
      {"MediaPath()", "04 00 04 00"},
      {"BbsPath(1,0102)", "05 01 06 00 01 02"},
      {"BbsPath()", "05 00 04 00"},
      {"VenMedia(" + GuidText + ",ABCD)", "04 03 16 00 " + GuidBytes + "AB CD"},
      {"VenMedia(" + GuidText + ")", "04 03 14 00 " + GuidBytes},
      {"VenMedia(" + GuidText + ",ABC)", "04 03 16 00 " + GuidBytes + "00 00"},
      {"VenMedia(nonsense,01)", "04 03 15 00 " + Zeros(16) + "01"},
  });
}

// The text order is partition, format, signature, start, size, while the node puts the signature
// after start and size. The 42 bytes are 4 for the header, 4 for the partition, 8 each for start
// and size, 16 for the signature and 2 for the types. An MBR signature fills the first 4 of its 16
// bytes. An unknown format word reads as 0, so both type bytes stay zero and the signature is not
// converted.
TEST_F(MediaBbsParsersTest, HardDrive) {
  // Header, partition number, start, size, signature, MBR type, signature type.
  ExpectNodes({
      {"HD(1,MBR,0x10,0x22,0x100)", "04 01 2A 00 01 00 00 00 22 00 00 00 00 00 00 00 "
                                    "00 01 00 00 00 00 00 00 10 00 00 00 " +
                                        Zeros(12) + "01 01"},
      // The MBR signature keeps its low 32 bits; decimal is accepted too.
      {"HD(3,MBR,0x1234567890,0,0)",
       "04 01 2A 00 03 00 00 00 " + Zeros(16) + "90 78 56 34 " + Zeros(12) + "01 01"},
      {"HD(3,MBR,16,0,0)", "04 01 2A 00 03 00 00 00 " + Zeros(16) + "10 " + Zeros(15) + "01 01"},
      {"HD(2,GPT," + GuidText + ",0x800,0x100000)",
       "04 01 2A 00 02 00 00 00 00 08 00 00 00 00 00 00 00 00 10 00 00 00 00 00 " + GuidBytes +
           "02 02"},
      // A malformed GUID leaves the signature zero; the GPT types still hold.
      {"HD(2,GPT,{" + GuidText + "},0x800,0x100000)",
       "04 01 2A 00 02 00 00 00 00 08 00 00 00 00 00 00 00 00 10 00 00 00 00 00 " + Zeros(16) +
           "02 02"},
      {"HD(2,GPT,EC87D643-EBA4-4BB5-A1E5,0,0)", "04 01 2A 00 02 00 00 00 " + Zeros(32) + "02 02"},
      // Format keywords match exactly and case-sensitively, the whole parameter.
      {"HD(1,mbr,0x10,0,0)", "04 01 2A 00 01 00 00 00 " + Zeros(34)},
      {"HD(1,gpt," + GuidText + ",0,0)", "04 01 2A 00 01 00 00 00 " + Zeros(34)},
      {"HD(1,MBRX,0x10,0,0)", "04 01 2A 00 01 00 00 00 " + Zeros(34)},
      {"HD(1, MBR,0x10,0,0)", "04 01 2A 00 01 00 00 00 " + Zeros(34)},
      // A numeric format is only the signature type; the signature is still
      // taken in its turn, so start and size stay in place.
      {"HD(1,2,0x10,0x22,0x100)", "04 01 2A 00 01 00 00 00 22 00 00 00 00 00 00 00 "
                                  "00 01 00 00 00 00 00 00 " +
                                      Zeros(17) + "02"},
      {"HD(1,1," + GuidText + ",0x22,0x100)", "04 01 2A 00 01 00 00 00 22 00 00 00 00 00 00 00 "
                                              "00 01 00 00 00 00 00 00 " +
                                                  Zeros(17) + "01"},
      {"HD(1,0x302,0x10,0,0)", "04 01 2A 00 01 00 00 00 " + Zeros(33) + "02"},
      {"HD()", "04 01 2A 00 " + Zeros(38)},
      {"HD(0xFFFFFFFF1,MBR,1,0xFFFFFFFFFFFFFFFF,18446744073709551615,7)",
       "04 01 2A 00 F1 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 01 " + Zeros(15) +
           "01 01"},
  });
}

// Both nodes are 24 bytes with a 32-bit field at 4 and two 64-bit fields from 8. For CDROM the
// first field is the first parameter cut to 32 bits, so 0x100000002 stores 2. For Offset those
// four bytes stay zero and the two parameters start at 8. Parameters beyond the expected ones are
// ignored.
TEST_F(MediaBbsParsersTest, CdromAndOffset) {
  ExpectNodes({
      {"CDROM(0,0x22,0x100)", "04 02 18 00 00 00 00 00 22 00 00 00 00 00 00 00 "
                              "00 01 00 00 00 00 00 00"},
      {"CDROM(1)", "04 02 18 00 01 00 00 00 " + Zeros(16)},
      {"CDROM(0x100000002,0x123456789A,5,9)",
       "04 02 18 00 02 00 00 00 9A 78 56 34 12 00 00 00 05 00 00 00 00 00 00 00"},
      {"Offset(0x200,0x3FF)", "04 08 18 00 00 00 00 00 00 02 00 00 00 00 00 00 "
                              "FF 03 00 00 00 00 00 00"},
      {"Offset(512)", "04 08 18 00 00 00 00 00 00 02 00 00 00 00 00 00 " + Zeros(8)},
      {"Offset()", "04 08 18 00 " + Zeros(20)},
  });
}

// The GUID must be the plain 36-character form with dashes; upper and lower case digits give the
// same bytes. Braces, missing dashes or a character such as Z leave the 16 bytes zero, but the
// node is still made with its full length of 20.
TEST_F(MediaBbsParsersTest, GuidNodes) {
  const std::string Lower = "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9";
  ExpectNodes({
      {"Media(" + GuidText + ")", "04 05 14 00 " + GuidBytes},
      {"Media(" + Lower + ")", "04 05 14 00 " + GuidBytes},
      {"Media({" + GuidText + "})", "04 05 14 00 " + Zeros(16)},
      {"Media()", "04 05 14 00 " + Zeros(16)},
      // Firmware volume is subtype 7, firmware file subtype 6.
      {"Fv(" + GuidText + ")", "04 07 14 00 " + GuidBytes},
      {"Fv(" + GuidText + ",ignored)", "04 07 14 00 " + GuidBytes},
      {"Fv(EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ)", "04 07 14 00 " + Zeros(16)},
      {"FvFile(" + GuidText + ")", "04 06 14 00 " + GuidBytes},
      {"FvFile(EC87D643EBA44BB5A1E53F3E36B20DA9)", "04 06 14 00 " + Zeros(16)},
  });
}

TEST_F(MediaBbsParsersTest, RamDisks) {
  // Header, start at 4, end at 12, disk type at 20, instance at 36.
  const std::string Range = "04 09 26 00 00 01 00 00 00 00 00 00 FF 01 00 00 00 00 00 00 ";
  // The fixed keywords supply the disk type themselves, while RamDisk reads it from the fourth
  // parameter. In the row with two empty parameters the GUID stands fifth, so it is not read and
  // the type stays zero. The instance has 16 bits: 0x12345 is stored as 45 23.
  ExpectNodes({
      {"VirtualDisk(0x100,0x1FF,1)", Range + VirtualDiskBytes + "01 00"},
      {"VirtualCD(0x100,0x1FF,1)", Range + VirtualCdBytes + "01 00"},
      {"PersistentVirtualDisk(0x100,0x1FF,1)", Range + PersistentDiskBytes + "01 00"},
      {"PersistentVirtualCD(0x100,0x1FF,1)", Range + PersistentCdBytes + "01 00"},
      // A fixed variant never reads a fourth parameter.
      {"VirtualCD(0x100,0x1FF,1," + GuidText + ")", Range + VirtualCdBytes + "01 00"},
      {"RamDisk(0x100,0x1FF,1," + GuidText + ")", Range + GuidBytes + "01 00"},
      {"RamDisk(0x100,0x1FF,1,77AB535A-45FC-624B-5560-F7B281D1F96E)",
       Range + VirtualDiskBytes + "01 00"},
      {"RamDisk(0x100,0x1FF,1,not-a-guid)", Range + Zeros(16) + "01 00"},
      {"RamDisk(0x100,0x1FF,1)", Range + Zeros(16) + "01 00"},
      {"RamDisk(0x100,0x1FF,,," + GuidText + ")", Range + Zeros(16) + "00 00"},
      {"RamDisk()", "04 09 26 00 " + Zeros(34)},
      {"VirtualDisk()", "04 09 26 00 " + Zeros(16) + VirtualDiskBytes + "00 00"},
      // Full 64-bit addresses; the instance keeps its low 16 bits.
      {"PersistentVirtualDisk(0xFFFFFFFF00000000,18446744073709551615,0x12345)",
       "04 09 26 00 00 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF " + PersistentDiskBytes +
           "45 23"},
  });
}

// The text gives type, description, flag, but the node stores the flag before the description. The
// length is 8 fixed bytes plus the description and its terminator: Disk gives 8 + 4 + 1 = 13, or
// 0D. An empty description still stores the terminator, which makes 9 the shortest node. Type and
// flag keep their low 16 bits.
TEST_F(MediaBbsParsersTest, Bbs) {
  // Header, device type at 4, status flag at 6, description from 8.
  ExpectNodes({
      {"BBS(Floppy)", "05 01 09 00 01 00 00 00 00"},
      {"BBS(HD,Disk,0x10)", "05 01 0D 00 02 00 10 00 44 69 73 6B 00"},
      {"BBS(CDROM,,)", "05 01 09 00 03 00 00 00 00"},
      {"BBS(PCMCIA)", "05 01 09 00 04 00 00 00 00"},
      {"BBS(USB,ab,1)", "05 01 0B 00 05 00 01 00 61 62 00"},
      {"BBS(Network,ab,1)", "05 01 0B 00 06 00 01 00 61 62 00"},
      // Device type names match exactly, the whole parameter.
      {"BBS(usb,ab,1)", "05 01 0B 00 00 00 01 00 61 62 00"},
      {"BBS(floppy)", "05 01 09 00 00 00 00 00 00"},
      {"BBS(HDD)", "05 01 09 00 00 00 00 00 00"},
      {"BBS(Network )", "05 01 09 00 00 00 00 00 00"},
      {"BBS(0x80,,0)", "05 01 09 00 80 00 00 00 00"},
      {"BBS(0x10005,x,0x20003)", "05 01 0A 00 05 00 03 00 78 00"},
      // Stored as written: quotes and blanks stay.
      {"BBS(2,\" a\",1,extra)", "05 01 0D 00 02 00 01 00 22 20 61 22 00"},
      {"BBS()", "05 01 09 00 00 00 00 00 00"},
  });
}

// U+0141 becomes 41 and U+20AC becomes AC, one byte per unit, so the length is 8 + 2 + 1 = 11.
TEST_F(MediaBbsParsersTest, BbsDescriptionKeepsLowByteOfEachUnit) {
  EXPECT_EQ(ConvertNode(u"BBS(1,\u0141\u20AC,2)"), HexBytes("05 01 0B 00 01 00 02 00 41 AC 00"));
}

TEST_F(MediaBbsParsersTest, BbsDescriptionBound) {
  // Length counts the description characters without the terminator. Fits tells whether a node is
  // expected at all.
  struct BoundCase {
    size_t Length;
    bool Fits;
  };
  // 65,527 wraps the length to 0 and 65,531 to 4, which would overrun the node.
  const BoundCase Cases[] = {
      {MaxBbsDescriptionLength - 1, true},  {MaxBbsDescriptionLength, true},
      {MaxBbsDescriptionLength + 1, false}, {MaxBbsDescriptionLength + 5, false},
      {MaxBbsDescriptionLength + 9, false}, {100000, false},
  };
  // The wrap lengths named above hold only while the limit is 65,526, which is 65,535 less the 8
  // fixed bytes and the terminator. The assertion stops the test if the constant moves.
  ASSERT_EQ(MaxBbsDescriptionLength, 65526u);
  for (const BoundCase &Case : Cases) {
    SCOPED_TRACE(Case.Length);
    std::u16string Text = u"BBS(5," + std::u16string(Case.Length, u'z') + u",7)";
    std::vector<uint8_t> Node = ConvertNode(Text);
    // ConvertNode reports a missing node as an empty vector.
    if (!Case.Fits) {
      EXPECT_TRUE(Node.empty());
      continue;
    }
    // This must abort on a mismatch, because the slices below step 8 bytes into the vector and
    // back from its end.
    ASSERT_EQ(Node.size(), Case.Length + 9);
    const size_t Length = Case.Length + 9;
    const std::vector<uint8_t> Header = {
        0x05, 0x01, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8), 0x05, 0x00,
        0x07, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(Node.begin(), Node.begin() + 8), Header);
    EXPECT_EQ(std::vector<uint8_t>(Node.begin() + 8, Node.end() - 1),
              std::vector<uint8_t>(Case.Length, 'z'));
    EXPECT_EQ(Node.back(), 0);
  }
}

// Port, port multiplier and LUN are 16-bit fields, so 0x10001 is stored as 1. An empty or missing
// second parameter gives FF FF, whereas a blank is not empty and reads as the number 0. The node
// type is 3, not the media type 4.
TEST_F(MediaBbsParsersTest, Sata) {
  ExpectNodes({
      {"Sata(0,,0)", "03 12 0A 00 00 00 FF FF 00 00"},
      {"Sata(0,0,0)", "03 12 0A 00 00 00 00 00 00 00"},
      {"Sata(1,2,3)", "03 12 0A 00 01 00 02 00 03 00"},
      {"Sata()", "03 12 0A 00 00 00 FF FF 00 00"},
      {"Sata(5)", "03 12 0A 00 05 00 FF FF 00 00"},
      {"Sata(0x10001,0x10002,0x3,9)", "03 12 0A 00 01 00 02 00 03 00"},
      // Only an empty parameter means no port multiplier.
      {"Sata(1, ,3)", "03 12 0A 00 01 00 00 00 03 00"},
  });
}

// Every parser gives null when its one allocation, the node, fails.
TEST_F(MediaBbsParsersTest, NoNodeWithoutPool) {
  struct DirectCase {
    const char *Name;
    EFI_DEVICE_PATH_PROTOCOL *(*Parser)(CHAR16 *);
  };
// The stringized parser name serves as the trace text, so a failure names the function and not its
// keyword. Building the table from the header's list covers parsers added there later.
#define MEDIA_BBS_DIRECT_CASE(Keyword, Parser) {#Parser, Parser},
  const DirectCase Cases[] = {MEDIA_BBS_NODE_PARSERS(MEDIA_BBS_DIRECT_CASE)};
#undef MEDIA_BBS_DIRECT_CASE
  for (const DirectCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The parsers take a writable CHAR16 pointer, so each one gets a fresh copy of the text.
    std::u16string Params = u"1,2,3,4,5";
    const uint64_t Before = Pool().Allocations();
    const uint64_t FailedBefore = Pool().FailedAllocations();
    Pool().FailAllocation(Before + 1);
    EXPECT_EQ(Case.Parser(&Params[0]), nullptr);
    // The count also includes the failed request. A rise of exactly 1 shows that the parser asked
    // for memory once and did not try again.
    EXPECT_EQ(Pool().Allocations(), Before + 1);
    EXPECT_EQ(Pool().FailedAllocations(), FailedBefore + 1);
  }
  // Each pass arms its own failure, so one reset after the loop is enough to keep later pool
  // requests from failing.
  Pool().FailAllocation(0);
}

} // namespace
