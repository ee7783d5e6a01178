/*
 * Checks how the messaging parsers for USB, network, Bluetooth and Wi-Fi keywords turn device path
 * text into binary nodes. Most tests feed text and expected hex pairs to ExpectNodes, or compare
 * ConvertNode output with a byte vector built by hand; an empty vector or empty hex string stands
 * for no node. Length tests sit on the edge of the 16-bit node length, since a sum past 0xFFFF
 * would wrap to a small, plausible value. The allocation tests call the parsers directly with
 * writable text, arm the pool to fail first, then disarm it and free the node themselves.
 */
#include "devicepath/parsers/messaging_usb_network.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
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
using testing_env::Repeat;
using testing_env::U16;

// Adds nothing to PoolTest; it only gives these tests a suite name of their own.
class MessagingUsbNetworkParsersTest : public testing_env::PoolTest {};

// Builds the four bytes that open each expected node: type 0x03, subtype, then the length of the
// whole node, header included, low byte first. Header(0x18, 0xFFFE) gives 03 18 FE FF. A length
// above 0xFFFF would lose its upper bits here, so callers keep within that.
std::vector<uint8_t> Header(uint8_t SubType, size_t Length) {
  return {0x03, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
}

std::string HexOf(char C) {
  // Two hex digits and the terminating zero.
  char Text[3];
  // The cast matters where char is signed: a negative value would widen to eight hex digits, and
  // the buffer would keep only the first two, FF.
  std::snprintf(Text, sizeof(Text), "%02X", static_cast<unsigned char>(C));
  return Text;
}

// ---- USB class family ----

TEST_F(MessagingUsbNetworkParsersTest, UsbClassDefaultsAndConversions) {
  // Multi-byte fields are little-endian, so vendor 1 reads 0100. Parameters beyond those a keyword
  // uses are ignored, and ones left out at the end act like empty ones.
  ExpectNodes({
      {"UsbClass()", "03 0F 0B 00 FFFF FFFF FF FF FF"},
      {"UsbClass(1,2,3,4,5)", "03 0F 0B 00 0100 0200 03 04 05"},
      {"UsbClass(0,0,0,0,0)", "03 0F 0B 00 0000 0000 00 00 00"},
      // Numbers keep their low bits: 0x1FF is class 0xFF, not the wildcard by accident.
      {"UsbClass(0x12345,0x1FFFF,0x1FF,0x102,0x203)", "03 0F 0B 00 4523 FFFF FF 02 03"},
      {"UsbClass(1,2,0x1FF)", "03 0F 0B 00 0100 0200 FF FF FF"},
      // Text that does not convert is 0, only an empty parameter is the wildcard.
      {"UsbClass(zz)", "03 0F 0B 00 0000 FFFF FF FF FF"},
      {"UsbClass(zz,zz,zz,zz,zz)", "03 0F 0B 00 0000 0000 00 00 00"},
      {"UsbClass(,,7)", "03 0F 0B 00 FFFF FFFF 07 FF FF"},
      {"UsbClass(,,,,9)", "03 0F 0B 00 FFFF FFFF FF FF 09"},
      {"UsbClass(1,2,3,4,5,6)", "03 0F 0B 00 0100 0200 03 04 05"},
      {"UsbHID(,,1,2)", "03 0F 0B 00 FFFF FFFF 03 01 02"},
      {"UsbDeviceFirmwareUpdate(1,2,3)", "03 0F 0B 00 0100 0200 FE 01 03"},
      {"UsbDeviceFirmwareUpdate(1,2,3,4)", "03 0F 0B 00 0100 0200 FE 01 03"},
  });
}

// One keyword and the codes it fixes. A negative code means the field takes the next unused text
// parameter, so a fixed code moves the later fields one parameter to the left.
struct UsbPresetCase {
  const char *Keyword;
  int Class;    // -1: from the text
  int SubClass; // -1: from the text
};

// Each keyword's class codes, and which parameter lands in which field.
TEST_F(MessagingUsbNetworkParsersTest, UsbClassKeywordPresets) {
  const UsbPresetCase Cases[] = {
      {"UsbClass", -1, -1},          {"UsbAudio", 0x01, -1},
      {"UsbCDCControl", 0x02, -1},   {"UsbHID", 0x03, -1},
      {"UsbImage", 0x06, -1},        {"UsbPrinter", 0x07, -1},
      {"UsbMassStorage", 0x08, -1},  {"UsbHub", 0x09, -1},
      {"UsbCDCData", 0x0A, -1},      {"UsbSmartCard", 0x0B, -1},
      {"UsbVideo", 0x0E, -1},        {"UsbDiagnostic", 0xDC, -1},
      {"UsbWireless", 0xE0, -1},     {"UsbDeviceFirmwareUpdate", 0xFE, 0x01},
      {"UsbIrdaBridge", 0xFE, 0x02}, {"UsbTestAndMeasurement", 0xFE, 0x03},
  };
  for (const UsbPresetCase &Case : Cases) {
    SCOPED_TRACE(Case.Keyword);
    std::string Keyword = Case.Keyword;
    // Parameters 0x11, 0x22, ... so every field shows which one it took.
    std::vector<uint8_t> Full = {0x03, 0x0F, 0x0B, 0x00, 0x11, 0x00, 0x22, 0x00};
    // Expected node for a keyword with no parameters: fixed codes stay, and the fields read from
    // text become all ones.
    std::vector<uint8_t> Empty = {0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // The value of the third parameter, the first after vendor and product. It advances by 0x11
    // only when a field takes a parameter. UsbClass ends in 33 44 55, UsbHID in 03 33 44, and
    // UsbDeviceFirmwareUpdate in FE 01 33.
    uint8_t Next = 0x33;
    if (Case.Class < 0) {
      Full.push_back(Next);
      Next += 0x11;
      Empty.push_back(0xFF);
    } else {
      Full.push_back(static_cast<uint8_t>(Case.Class));
      Empty.push_back(static_cast<uint8_t>(Case.Class));
    }
    if (Case.SubClass < 0) {
      Full.push_back(Next);
      Next += 0x11;
      Empty.push_back(0xFF);
    } else {
      Full.push_back(static_cast<uint8_t>(Case.SubClass));
      Empty.push_back(static_cast<uint8_t>(Case.SubClass));
    }
    // No keyword fixes the last field, so it takes whichever parameter is next.
    Full.push_back(Next);
    Empty.push_back(0xFF);
    // Six parameters are one more than the longest form reads, so 0x66 must not show up in any
    // node.
    EXPECT_EQ(ConvertNode(U16(Keyword + "(0x11,0x22,0x33,0x44,0x55,0x66)")), Full);
    EXPECT_EQ(ConvertNode(U16(Keyword + "()")), Empty);
  }
}

// ---- UsbWwid ----

TEST_F(MessagingUsbNetworkParsersTest, UsbWwidFieldsAndQuotes) {
  // The serial is stored as two-byte units with no terminator, so the length is 10 plus twice its
  // units: AB gives 14, or 0x0E. Quotes are dropped only as a pair around the serial; a lone quote
  // at either end is kept as a character, 2200.
  ExpectNodes({
      // Text order vendor, product, interface; node order interface, vendor, product.
      {"UsbWwid(1,2,3)", "03 10 0A 00 0300 0100 0200"},
      {"UsbWwid()", "03 10 0A 00 0000 0000 0000"},
      {"UsbWwid(0x12345,0x5678,0x10009,AB)", "03 10 0E 00 0900 4523 7856 4100 4200"},
      {"UsbWwid(1,2,3,\"AB\")", "03 10 0E 00 0300 0100 0200 4100 4200"},
      {"UsbWwid(1,2,3,\"AB)", "03 10 10 00 0300 0100 0200 2200 4100 4200"},
      {"UsbWwid(1,2,3,AB\")", "03 10 10 00 0300 0100 0200 4100 4200 2200"},
      {"UsbWwid(1,2,3,\")", "03 10 0C 00 0300 0100 0200 2200"},
      {"UsbWwid(1,2,3,\"\")", "03 10 0A 00 0300 0100 0200"},
      {"UsbWwid(1,2,3,\"\"\")", "03 10 0C 00 0300 0100 0200 2200"},
      // A comma ends the serial, quotes or not; the rest is an ignored parameter.
      {"UsbWwid(1,2,3,AB,CD)", "03 10 0E 00 0300 0100 0200 4100 4200"},
      {"UsbWwid(1,2,3,\"A,B\")", "03 10 0E 00 0300 0100 0200 2200 4100"},
      {"UsbWwid(zz,2,3,S)", "03 10 0C 00 0300 0000 0200 5300"},
  });
}

TEST_F(MessagingUsbNetworkParsersTest, UsbWwidSerialKeepsWholeCodeUnits) {
  // Characters outside ASCII must keep both bytes: 0x4E2D is stored as 2D 4E, and 0x00E9 as E9 00.
  EXPECT_EQ(ConvertNode(u"UsbWwid(1,2,3,\u4E2D\u00E9)"),
            HexBytes("03 10 0E 00 0300 0100 0200 2D4E E900"));
}

TEST_F(MessagingUsbNetworkParsersTest, UsbWwidSerialLengthBound) {
  // Header and three fields take 10 bytes, the room of five units, so 2 * (32762 + 5) = 65534 is
  // the largest even length that fits in 16 bits.
  const size_t Longest = 32762;
  std::vector<uint8_t> Expected = Header(0x10, 2 * (Longest + 5));
  for (uint8_t Byte : HexBytes("0300 0100 0200"))
    Expected.push_back(Byte);
  for (size_t Index = 0; Index < Longest; Index++) {
    Expected.push_back('S');
    Expected.push_back(0);
  }
  std::string Serial = Repeat("S", Longest);
  EXPECT_EQ(ConvertNode(U16("UsbWwid(1,2,3," + Serial + ")")), Expected);
  // The bound applies to the serial after its quotes are dropped.
  EXPECT_EQ(ConvertNode(U16("UsbWwid(1,2,3,\"" + Serial + "\")")), Expected);
  // One more unit makes 65536, whose low 16 bits are 0. An oversized serial gives no node rather
  // than a shortened one.
  EXPECT_EQ(ConvertNode(U16("UsbWwid(1,2,3," + Serial + "S)")), std::vector<uint8_t>());
  EXPECT_EQ(ConvertNode(U16("UsbWwid(1,2,3,\"" + Serial + "S\")")), std::vector<uint8_t>());
  // Far past the bound the length would wrap to something believable: 10 + 80000 = 80010, which is
  // 14474 in 16 bits. The check therefore has to come before the length is narrowed.
  EXPECT_EQ(ConvertNode(U16("UsbWwid(1,2,3," + Repeat("S", 40000) + ")")), std::vector<uint8_t>());
}

// ---- Unit, Vlan ----

TEST_F(MessagingUsbNetworkParsersTest, UnitAndVlan) {
  // Unit keeps one byte and Vlan two, so 0x101 becomes 01 and 0x12345 becomes 4523. Here an empty
  // parameter is 0, not all ones as in the USB class nodes.
  ExpectNodes({
      {"Unit(0x101)", "03 11 05 00 01"},
      {"Unit(7)", "03 11 05 00 07"},
      {"Unit()", "03 11 05 00 00"},
      {"Unit(7,8)", "03 11 05 00 07"},
      {"Vlan(12)", "03 14 06 00 0C00"},
      {"Vlan(0x12345)", "03 14 06 00 4523"},
      {"Vlan()", "03 14 06 00 0000"},
      {"Vlan(zz)", "03 14 06 00 0000"},
  });
}

// ---- iSCSI ----

TEST_F(MessagingUsbNetworkParsersTest, IscsiFields) {
  // The login options are a sum of bits: 0x0002 for the first CRC32C, 0x0008 for the second and
  // 0x1000 for CHAP_UNI make 0x100A, stored as 0A10. The LUN alone is big-endian, and takes
  // decimal as well as hex over its full 64 bits.
  ExpectNodes({
      // protocol, login options, LUN (big-endian), portal group tag, name and its zero byte
      {"iSCSI(tgt,1,0x102,CRC32C,CRC32C,CHAP_UNI,TCP)",
       "03 13 16 00 0000 0A10 0000000000000102 0100 74677400"},
      {"iSCSI()", "03 13 13 00 0000 0000 0000000000000000 0000 00"},
      {"iSCSI(t,0x10203,0x0102030405060708)", "03 13 14 00 0000 0000 0102030405060708 0302 7400"},
      {"iSCSI(,,72623859790382856)", "03 13 13 00 0000 0000 0102030405060708 0000 00"},
      {"iSCSI(,,18446744073709551615)", "03 13 13 00 0000 0000 FFFFFFFFFFFFFFFF 0000 00"},
      // A tag that does not convert still takes its turn: the LUN is the third parameter.
      {"iSCSI(tgt,zz,5,CRC32C)", "03 13 16 00 0000 0200 0000000000000005 0000 74677400"},
  });
}

TEST_F(MessagingUsbNetworkParsersTest, IscsiKeywordValuesAreExact) {
  // Case and stray spaces both break a match, and an unmatched digest or login word sets no bit.
  // The protocol works the other way round: empty or exactly TCP gives 0, while other text, even
  // tcp or 0, gives 1.
  ExpectNodes({
      {"iSCSI(t,,,None,None,None,)", "03 13 14 00 0000 0008 0000000000000000 0000 7400"},
      {"iSCSI(t,,,CRC32C,,,)", "03 13 14 00 0000 0200 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,CRC32C,,)", "03 13 14 00 0000 0800 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,,CHAP_UNI)", "03 13 14 00 0000 0010 0000000000000000 0000 7400"},
      {"iSCSI(t,,,crc32c,CRC32C ,,UDP)", "03 13 14 00 0100 0000 0000000000000000 0000 7400"},
      {"iSCSI(t,,, CRC32C,Crc32c,none, TCP)", "03 13 14 00 0100 0000 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,,CHAP_BI,tcp)", "03 13 14 00 0100 0000 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,,chap_uni,TCP )", "03 13 14 00 0100 0000 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,,CHAP_UNIX,0)", "03 13 14 00 0100 0000 0000000000000000 0000 7400"},
      {"iSCSI(t,,,,,,TCP)", "03 13 14 00 0000 0000 0000000000000000 0000 7400"},
  });
}

TEST_F(MessagingUsbNetworkParsersTest, IscsiTargetNameLengthBound) {
  // Fixed fields and the name's zero byte take 19 bytes, so 65516 + 19 = 65535 fills the length
  // field exactly. Unlike the serial above, the name uses one byte per character.
  const size_t Longest = 65516;
  std::string Name = Repeat("n", Longest);
  std::vector<uint8_t> Expected = Header(0x13, Longest + 19);
  for (uint8_t Byte : HexBytes("0000 0000 0000000000000000 0200"))
    Expected.push_back(Byte);
  for (size_t Index = 0; Index < Longest; Index++)
    Expected.push_back('n');
  Expected.push_back(0);
  EXPECT_EQ(ConvertNode(U16("iSCSI(" + Name + ",2)")), Expected);
  EXPECT_EQ(ConvertNode(U16("iSCSI(" + Name + "n,2)")), std::vector<uint8_t>());
  // Unchecked, 70019 would wrap to 4483.
  EXPECT_EQ(ConvertNode(U16("iSCSI(" + Repeat("n", 70000) + ",2)")), std::vector<uint8_t>());
}

// ---- Dns ----

TEST_F(MessagingUsbNetworkParsersTest, DnsAddressesAndVersion) {
  // Each address takes 16 bytes whatever its version, so an IPv4 address is followed by these 12
  // zero bytes.
  const std::string V4Rest = " 000000000000 000000000000";
  // The length is 5 + 16 * count: 0x15, 0x25 and 0x35 for one to three addresses. An empty
  // parameter at the start or in the middle takes a zero entry, but one after the last comma does
  // not. The version is chosen once for the whole node, so in zz,::1 the colon of the second
  // address makes it IPv6. No text at all gives no node.
  ExpectNodes({
      {"Dns(192.168.0.1,10.0.0.1)", "03 1F 25 00 00 C0A80001" + V4Rest + " 0A000001" + V4Rest},
      {"Dns(fe80::1)", "03 1F 15 00 01 FE80 0000 0000 0000 0000 0000 0000 0001"},
      // The first separator decides; the IPv4 text then fails as IPv6 and stays zero.
      {"Dns(fe80::1,10.0.0.1)",
       "03 1F 25 00 01 FE80 0000 0000 0000 0000 0000 0000 0001 00000000" + V4Rest},
      {"Dns(10.0.0.1,::1)", "03 1F 25 00 00 0A000001" + V4Rest + " 00000000" + V4Rest},
      {"Dns(zz,::1)",
       "03 1F 25 00 01 00000000" + V4Rest + " 0000 0000 0000 0000 0000 0000 0000 0001"},
      {"Dns(1.2.3.4,)", "03 1F 15 00 00 01020304" + V4Rest},
      {"Dns(,1.2.3.4)", "03 1F 25 00 00 00000000" + V4Rest + " 01020304" + V4Rest},
      {"Dns(,)", "03 1F 15 00 00 00000000" + V4Rest},
      {"Dns(a,,b)", "03 1F 35 00 00" + Repeat(" 00000000" + V4Rest, 3)},
      {"Dns(1.2.3.4/24)", "03 1F 15 00 00 01020304" + V4Rest},
      {"Dns()", ""},
  });
}

TEST_F(MessagingUsbNetworkParsersTest, DnsAddressCountBound) {
  // 5 + 16 * 4095 = 65525 fits in the length field; a 4096th address would make it 65541.
  const size_t Most = 4095;
  std::vector<uint8_t> Expected = Header(0x1F, 5 + 16 * Most);
  Expected.push_back(0);
  for (size_t Index = 0; Index < Most; Index++) {
    // The cast gives the list a single element type, without which the loop would not compile. The
    // modulo keeps the last octet below 250 and makes neighbouring addresses differ, so a skipped
    // or shifted entry shows.
    for (uint8_t Byte : {1, 2, 3, static_cast<int>(Index % 250)})
      Expected.push_back(Byte);
    Expected.insert(Expected.end(), 12, 0);
  }
  std::string Text = "Dns(";
  for (size_t Index = 0; Index < Most; Index++) {
    Text += (Index == 0 ? "1.2.3." : ",1.2.3.") + std::to_string(Index % 250);
  }
  EXPECT_EQ(ConvertNode(U16(Text + ")")), Expected);
  EXPECT_EQ(ConvertNode(U16(Text + ",1.2.3.4)")), std::vector<uint8_t>());
  // Empty parameters between commas count as entries too, so commas alone can pass the bound.
  EXPECT_EQ(ConvertNode(U16(Text + "," + Repeat(",", 100) + ")")), std::vector<uint8_t>());
}

// The node is the parser's only allocation: the parameters are counted
// where they lie.
TEST_F(MessagingUsbNetworkParsersTest, DnsAllocationFailures) {
  std::u16string Text = u"1.2.3.4,5.6.7.8";
  // Arms the very next allocation to fail. The count of one failure below shows that the parser
  // did ask for memory and did not return null for another reason.
  Pool().FailAllocation(Pool().Allocations() + 1);
  EXPECT_EQ(DnsNodeFromText(&Text[0]), nullptr);
  EXPECT_EQ(Pool().FailedAllocations(), 1u);

  Pool().FailAllocation(0);
  // The parser gets a writable pointer, so the text is set again rather than trusted to survive
  // the first call.
  Text = u"1.2.3.4,5.6.7.8";
  EFI_DEVICE_PATH_PROTOCOL *Node = DnsNodeFromText(&Text[0]);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(testing_env::BytesOf(Node, NodeLength(Node)),
            HexBytes("03 1F 25 00 00 01020304 000000000000000000000000"
                     " 05060708 000000000000000000000000"));
  // A node returned by a parser belongs to the caller, who gives it back to the pool.
  BootServices->FreePool(Node);
}

// ---- Uri ----

TEST_F(MessagingUsbNetworkParsersTest, UriText) {
  // The text is stored one byte per character with no terminator, so an empty Uri is just the four
  // header bytes.
  ExpectNodes({
      {"Uri(http://a/b)", "03 18 0E 00 687474703A2F2F612F62"},
      {"Uri(http://a,b)", "03 18 0C 00 687474703A2F2F61"},
      {"Uri()", "03 18 04 00"},
  });
}

TEST_F(MessagingUsbNetworkParsersTest, UriIsCutToFitTheNode) {
  // 65531 + 4 = 65535, the largest length the header can hold. Longer text is shortened here,
  // where UsbWwid, iSCSI and Dns give no node.
  const size_t Longest = 65531;
  std::vector<uint8_t> Expected = Header(0x18, 0xFFFF);
  Expected.insert(Expected.end(), Longest, 'u');
  EXPECT_EQ(ConvertNode(U16("Uri(" + Repeat("u", Longest) + ")")), Expected);
  // The tail uses other letters, so the result shows that the end of the text was dropped and not
  // its start.
  EXPECT_EQ(ConvertNode(U16("Uri(" + Repeat("u", Longest) + "XYZ)")), Expected);
  // One character below the limit, the node must shrink with the text.
  std::vector<uint8_t> Shorter = Header(0x18, 0xFFFE);
  Shorter.insert(Shorter.end(), Longest - 1, 'u');
  EXPECT_EQ(ConvertNode(U16("Uri(" + Repeat("u", Longest - 1) + ")")), Shorter);
}

// ---- Bluetooth, BluetoothLE ----

TEST_F(MessagingUsbNetworkParsersTest, BluetoothAddresses) {
  // An address needs twelve hex digits in a row, in either case; digits after them are ignored. A
  // separator, a short text or one bad digit zeroes all six bytes, even those that were readable.
  // The LE form still converts its second parameter then, keeping the low byte.
  ExpectNodes({
      {"Bluetooth(001122AABBcc)", "03 1B 0A 00 001122AABBCC"},
      {"Bluetooth(001122AABBCCDD)", "03 1B 0A 00 001122AABBCC"},
      {"Bluetooth(00:11:22:AA:BB:CC)", "03 1B 0A 00 000000000000"},
      {"Bluetooth(00-11-22-AA-BB-CC)", "03 1B 0A 00 000000000000"},
      {"Bluetooth(001122AABB)", "03 1B 0A 00 000000000000"},
      {"Bluetooth(001122AABBCG)", "03 1B 0A 00 000000000000"},
      {"Bluetooth()", "03 1B 0A 00 000000000000"},
      {"BluetoothLE(001122AABBCC,1)", "03 1E 0B 00 001122AABBCC 01"},
      {"BluetoothLE(001122AABBCC,0x101)", "03 1E 0B 00 001122AABBCC 01"},
      {"BluetoothLE(00:11:22:AA:BB:CC,1)", "03 1E 0B 00 000000000000 01"},
      {"BluetoothLE(zz,1)", "03 1E 0B 00 000000000000 01"},
      {"BluetoothLE()", "03 1E 0B 00 000000000000 00"},
  });
}

// ---- Wi-Fi ----

TEST_F(MessagingUsbNetworkParsersTest, WiFiSsid) {
  // Exactly as long as the SSID field, so it leaves no room for padding or a terminator. The node
  // stays 4 + 32 = 36 bytes, 0x24, for any text: shorter names are padded with zeros and longer
  // ones cut.
  const std::string Ssid32 = "0123456789abcdefghijklmnopqrstuv";
  std::string Ssid32Hex;
  for (char C : Ssid32)
    Ssid32Hex += HexOf(C);
  ExpectNodes({
      {"Wi-Fi(HomeNet)", "03 1C 24 00 486F6D654E6574" + Repeat("00", 25)},
      {"Wi-Fi()", "03 1C 24 00" + Repeat("00", 32)},
      {"Wi-Fi(" + Ssid32 + ")", "03 1C 24 00" + Ssid32Hex},
      {"Wi-Fi(" + Ssid32 + "WXYZ01234)", "03 1C 24 00" + Ssid32Hex},
      {"Wi-Fi(a,b)", "03 1C 24 00 61" + Repeat("00", 31)},
      // Keywords are exact: this is a file path node of the whole text.
      {"WiFi(a)", "04 04 14 00 5700 6900 4600 6900 2800 6100 2900 0000"},
  });
}

// ---- All parsers ----

#define TEST_PARSER_ROW(Keyword, Parser) {Keyword, Parser},
// The parser list macro applies the row macro to its keyword and parser pairs, and the row's
// trailing comma separates the entries. A parser added to that list is covered by the test below
// without a change here.
const DEVICE_NODE_PARSER kRows[] = {MESSAGING_USB_NETWORK_NODE_PARSERS(TEST_PARSER_ROW)};
#undef TEST_PARSER_ROW

// A failed node allocation gives no node and leaks nothing, for every keyword.
TEST_F(MessagingUsbNetworkParsersTest, EveryParserReturnsNullWhenNoMemory) {
  for (const DEVICE_NODE_PARSER &Row : kRows) {
    std::u16string Keyword = Row.Keyword;
    SCOPED_TRACE(std::string(Keyword.begin(), Keyword.end()));
    // Every parser gets the same text. Seven parameters are as many as iSCSI reads, the most of
    // these keywords.
    std::u16string Text = u"1,2,3,4,5,6,7";
    // Arming from the next allocation on, rather than only that one, keeps a later allocation from
    // succeeding.
    Pool().FailAllocationsFrom(Pool().Allocations() + 1);
    EXPECT_EQ(Row.Parser(&Text[0]), nullptr);
    Pool().FailAllocationsFrom(0);
    Text = u"1,2,3,4,5,6,7";
    EFI_DEVICE_PATH_PROTOCOL *Node = Row.Parser(&Text[0]);
    // Stops before the type is read through a null pointer. A node here also shows that the null
    // above came from the failed allocation and not from the text.
    ASSERT_NE(Node, nullptr);
    EXPECT_EQ(Node->Type, MESSAGING_DEVICE_PATH);
    BootServices->FreePool(Node);
  }
}

} // namespace
