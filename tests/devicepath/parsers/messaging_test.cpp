/*
 * Covers the messaging node parsers, type 3, by comparing the bytes of converted nodes with hex
 * text. Rows that state a whole node go through ExpectNodes, while ExpectFields checks the total
 * length and one slice, which suits the long SAS nodes. The hex text is assembled from GUID
 * constants, Zeros and Repeat in node order, which often differs from the parameter order. A
 * further test calls the parsers through a table and makes their node allocation fail.
 * ParseNetworkProtocol is also called on its own, since the IP nodes keep just part of its result.
 */
#include "devicepath/parsers/messaging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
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
using testing_env::Zeros;

// Vendor GUIDs in their node layout, typed from the registry form.
const std::string kPcAnsiGuid = "53 47 C1 E0 BE F9 D2 11 9A 0C 00 90 27 3F C1 4D";
// These constants have no blank at either end, so joining them gives text such as 0065. That works
// because HexBytes takes digits in pairs whether or not blanks separate the bytes.
const std::string kVt100Guid = "65 60 A6 DF 19 B4 D3 11 9A 2D 00 90 27 3F C1 4D";
const std::string kVt100PlusGuid = "0B C7 AE 7B E0 57 76 4C 8E 87 2F 9E 28 08 83 43";
const std::string kUtf8Guid = "D6 A0 15 AD EC 8B CF 4A A0 73 D0 1D E7 7E 2D 88";
const std::string kFlowCtrlGuid = "9D 9A 49 37 2F 54 89 4C A0 26 35 DA 14 20 94 E4";
const std::string kSasGuid = "B4 DD 87 D4 8B 00 D9 11 AF DC 00 10 83 FF CA 4D";
const std::string kDebugPortGuid = "D2 E8 A4 EB 58 38 EC 41 A2 81 26 47 BA 96 60 D0";

// A field of a converted node: the node's whole length and the bytes at Offset.
struct FieldCase {
  std::string Text;
  size_t Length;
  // Counted from the start of the node, header included.
  size_t Offset;
  std::string Expected;
};

class MessagingParsersTest : public testing_env::PoolTest {
protected:
  // Converts each text, checks the total length and then compares the slice at Offset. Bytes
  // outside the slice are not looked at, so a case says nothing about the other fields.
  void ExpectFields(const std::vector<FieldCase> &Cases) {
    for (const FieldCase &Case : Cases) {
      SCOPED_TRACE(Case.Text);
      std::vector<uint8_t> Node = ConvertNode(U16(Case.Text));
      // A failed assertion leaves this function, so the remaining cases of the list are not run.
      ASSERT_EQ(Node.size(), Case.Length);
      std::vector<uint8_t> Expected = HexBytes(Case.Expected);
      // Keeps the end of the slice within the node before iterators are formed from it.
      ASSERT_LE(Case.Offset + Expected.size(), Node.size());
      EXPECT_EQ(std::vector<uint8_t>(Node.begin() + Case.Offset,
                                     Node.begin() + Case.Offset + Expected.size()),
                Expected);
    }
  }
};

// Expands the header's list of keyword and parser pairs into table rows. A new entry in that list
// is picked up by the allocation test without a change here.
#define MESSAGING_TEST_ROW(Keyword, Parser) {Keyword, Parser},
const DEVICE_NODE_PARSER kMessagingRows[] = {MESSAGING_NODE_PARSERS(MESSAGING_TEST_ROW)};
#undef MESSAGING_TEST_ROW

TEST_F(MessagingParsersTest, EveryParserGivesNullWhenItsNodeCannotBeAllocated) {
  for (const DEVICE_NODE_PARSER &Row : kMessagingRows) {
    std::u16string Keyword = Row.Keyword;
    SCOPED_TRACE(std::string(Keyword.begin(), Keyword.end()));
    // Words a SAS parser expects stand at positions four to six, while for other parsers they are
    // just text. The string is rebuilt on each pass because the parser gets a writable pointer.
    std::u16string Params = u"1,2,3,SATA,External,Expanded,4,5";
    uint64_t Failed = Pool().FailedAllocations();
    Pool().FailAllocation(Pool().Allocations() + 1);
    EXPECT_EQ(Row.Parser(&Params[0]), nullptr);
    EXPECT_EQ(Pool().FailedAllocations(), Failed + 1);
    // The expectations above do not leave the loop body when they fail, so this reset is reached
    // in each pass.
    Pool().FailAllocation(0);
  }
}

// Empty parameters still give a node of full size with zero fields. The exceptions are the
// vendor-based nodes, which keep their fixed GUID, and IPv6, whose address origin at offset 42
// becomes 2 because empty text matches neither origin name.
TEST_F(MessagingParsersTest, EmptyParametersGiveZeroFields) {
  ExpectNodes({
      {"Msg()", "03 00 04 00"},
      {"Ata()", "03 01 08 00" + Zeros(4)},
      {"Scsi()", "03 02 08 00" + Zeros(4)},
      {"Fibre()", "03 03 18 00" + Zeros(20)},
      {"FibreEx()", "03 15 18 00" + Zeros(20)},
      {"I1394()", "03 04 10 00" + Zeros(12)},
      {"USB()", "03 05 06 00 00 00"},
      {"I2O()", "03 06 08 00" + Zeros(4)},
      {"Infiniband()", "03 09 30 00" + Zeros(44)},
      {"VenMsg()", "03 0A 14 00" + Zeros(16)},
      {"UartFlowCtrl()", "03 0A 18 00" + kFlowCtrlGuid + Zeros(4)},
      {"SAS()", "03 0A 2C 00" + kSasGuid + Zeros(24)},
      {"SasEx()", "03 16 18 00" + Zeros(20)},
      {"NVMe()", "03 17 10 00" + Zeros(12)},
      {"UFS()", "03 19 06 00 00 00"},
      {"SD()", "03 1A 05 00 00"},
      {"eMMC()", "03 1D 05 00 00"},
      {"MAC()", "03 0B 25 00" + Zeros(33)},
      {"IPv4()", "03 0C 1B 00" + Zeros(23)},
      {"IPv6()", "03 0D 3C 00" + Zeros(38) + "02" + Zeros(17)},
      {"Uart()", "03 0E 13 00" + Zeros(15)},
  });
}

// The first parameter is the subtype, cut to its low byte, so 0x105 is 05. The data is bare hex:
// ABC loses its last digit, and the x in 0x12 zeroes both bytes its four characters reserve.
TEST_F(MessagingParsersTest, MsgTakesSubTypeAndData) {
  ExpectNodes({
      {"Msg(5,ABCD)", "03 05 06 00 AB CD"},
      {"Msg(0x1A,ABC)", "03 1A 05 00 AB"},
      {"Msg(0x105,12)", "03 05 05 00 12"},
      {"Msg(1,0x12)", "03 01 06 00 00 00"},
  });
}

// Controller and drive take one byte each and the LUN two, low byte first, so 0x10102 is stored as
// 02 01. A name that does not match turns into the number 0, which is also the value of Primary
// and Master.
TEST_F(MessagingParsersTest, AtaControllerAndDriveNames) {
  ExpectNodes({
      {"Ata(Primary,Master,0)", "03 01 08 00 00 00 00 00"},
      {"Ata(Secondary,Slave,3)", "03 01 08 00 01 01 03 00"},
      {"Ata(1,0,0)", "03 01 08 00 01 00 00 00"},
      {"Ata(Secondary,Master,0)", "03 01 08 00 01 00 00 00"},
      // Names are compared exactly: other case, blanks or prefixes read as numbers.
      {"Ata(secondary,Master,0)", "03 01 08 00 00 00 00 00"},
      {"Ata(Secondary ,slave,0)", "03 01 08 00 00 00 00 00"},
      {"Ata(Second,Slaves,0)", "03 01 08 00 00 00 00 00"},
      {"Ata(0x101,2,0x10102)", "03 01 08 00 01 02 02 01"},
  });
}

// Fibre and FibreEx take the same parameters but store them in opposite byte order: 0x102 becomes
// 02 01 at the start of the 8-byte field in Fibre, and 01 02 at its end in FibreEx. Both leave
// four zero bytes after the header. I1394(10) stores 0x10, not ten. I2O keeps 32 bits, so
// 4294967297, or 2^32 + 1, becomes 1.
TEST_F(MessagingParsersTest, ScsiFibreI1394UsbI2O) {
  ExpectNodes({
      {"Scsi(1,2)", "03 02 08 00 01 00 02 00"},
      {"Scsi(0x12345,0x10)", "03 02 08 00 45 23 10 00"},
      {"Fibre(0x102,1)", "03 03 18 00 00 00 00 00 02 01 00 00 00 00 00 00 01" + Zeros(7)},
      {"Fibre(18446744073709551615,0x1122334455667788)",
       "03 03 18 00 00 00 00 00 FF FF FF FF FF FF FF FF 88 77 66 55 44 33 22 11"},
      {"FibreEx(0x102,1)", "03 15 18 00 00 00 00 00" + Zeros(6) + "01 02" + Zeros(7) + "01"},
      {"FibreEx(0x1122334455667788,0xA0B)",
       "03 15 18 00 00 00 00 00 11 22 33 44 55 66 77 88" + Zeros(6) + "0A 0B"},
      // The 1394 GUID is hexadecimal with or without 0x.
      {"I1394(10)", "03 04 10 00 00 00 00 00 10" + Zeros(7)},
      {"I1394(0xABCDEF)", "03 04 10 00 00 00 00 00 EF CD AB" + Zeros(5)},
      {"USB(1,2)", "03 05 06 00 01 02"},
      {"USB(0x101)", "03 05 06 00 01 00"},
      {"I2O(0x12345678)", "03 06 08 00 78 56 34 12"},
      {"I2O(4294967297)", "03 06 08 00 01 00 00 00"},
  });
}

// The 48 bytes are the header, 4 bytes of flags, the 16-byte GUID and three 64-bit values. Flags
// and values are stored low byte first, so 0x100 reads 00 01.
TEST_F(MessagingParsersTest, InfinibandFields) {
  ExpectNodes({
      {"Infiniband(1,E0C14753-F9BE-11D2-9A0C-0090273FC14D,2,0x3,4)",
       "03 09 30 00 01 00 00 00" + kPcAnsiGuid + "02" + Zeros(7) + "03" + Zeros(7) + "04" +
           Zeros(7)},
      // A GUID that does not convert leaves its bytes zero and the rest in place.
      {"Infiniband(0x10,not-a-guid,0x100,0,5)",
       "03 09 30 00 10 00 00 00" + Zeros(16) + "00 01" + Zeros(14) + "05" + Zeros(7)},
  });
}

// VenMsg takes its GUID and data from the text and rounds an odd digit count up to zeroed bytes.
// The named keywords bring their own GUID and ignore whatever stands between the parentheses, so
// their length stays 20.
TEST_F(MessagingParsersTest, VendorNodes) {
  const std::string Guid = "E0C14753-F9BE-11D2-9A0C-0090273FC14D";
  ExpectNodes({
      {"VenMsg(" + Guid + ",ABCD)", "03 0A 16 00" + kPcAnsiGuid + "AB CD"},
      {"VenMsg(" + Guid + ",ABC)", "03 0A 16 00" + kPcAnsiGuid + "00 00"},
      {"VenMsg(" + Guid + ")", "03 0A 14 00" + kPcAnsiGuid},
      {"VenPcAnsi()", "03 0A 14 00" + kPcAnsiGuid},
      {"VenPcAnsi(anything,at,all)", "03 0A 14 00" + kPcAnsiGuid},
      {"VenVt100()", "03 0A 14 00" + kVt100Guid},
      {"VenVt100(1)", "03 0A 14 00" + kVt100Guid},
      {"VenVt100Plus()", "03 0A 14 00" + kVt100PlusGuid},
      {"VenVt100Plus(x)", "03 0A 14 00" + kVt100PlusGuid},
      {"VenUtf8()", "03 0A 14 00" + kUtf8Guid},
      {"VenUtf8(1,2)", "03 0A 14 00" + kUtf8Guid},
      {"DebugPort()", "03 0A 14 00" + kDebugPortGuid},
      {"DebugPort(0)", "03 0A 14 00" + kDebugPortGuid},
  });
}

// The node is the flow control GUID followed by a 32-bit value, where Hardware is 1 and XonXoff is
// 2. A number is not accepted in place of a name: the text 2 gives 0, not XonXoff.
TEST_F(MessagingParsersTest, UartFlowControlNames) {
  const std::string Head = "03 0A 18 00" + kFlowCtrlGuid;
  ExpectNodes({
      {"UartFlowCtrl(XonXoff)", Head + "02 00 00 00"},
      {"UartFlowCtrl(Hardware)", Head + "01 00 00 00"},
      // Anything else, numbers included, is no flow control.
      {"UartFlowCtrl(2)", Head + "00 00 00 00"},
      {"UartFlowCtrl(xonxoff)", Head + "00 00 00 00"},
      {"UartFlowCtrl(Hardware )", Head + "00 00 00 00"},
      {"UartFlowCtrl(Hard)", Head + "00 00 00 00"},
      {"UartFlowCtrl(Hardware,XonXoff)", Head + "01 00 00 00"},
  });
}

// After the header come the GUID at 4, the reserved value at 20, the address at 24, the LUN at 32,
// the topology at 40 and the relative target port at 42. The port is the third parameter but is
// stored last, and the reserved value is the eighth but is stored first after the GUID. Numbers
// are little-endian and cut to their field, so port 0x12345 gives 45 23.
TEST_F(MessagingParsersTest, SasNodeLayout) {
  ExpectNodes({
      {"SAS(0x5000,0,0,SATA,External,Expanded,0)",
       "03 0A 2C 00" + kSasGuid + "00 00 00 00 00 50" + Zeros(14) + "71 00 00 00"},
      {"SAS(0x1122334455667788,0x0102,0x12345,NoTopology,x,y,z,0x1FFFFFFFF)",
       "03 0A 2C 00" + kSasGuid +
           "FF FF FF FF 88 77 66 55 44 33 22 11 02 01 00 00 00 00 00 00 00 00 45 23"},
  });
}

TEST_F(MessagingParsersTest, SasTopologyRule) {
  // SAS topology at offset 40, SasEx at offset 20.
  ExpectFields({
      {"SAS(0x5000,0,0,SATA,External,Expanded,0)", 44, 40, "71 00"},
      {"SAS(0x5000,0,0,SATA,External,Expanded,3)", 44, 40, "72 02"},
      {"SAS(0x5000,0,0,SAS,Internal,Direct,0)", 44, 40, "01 00"},
      {"SAS(0x5000,0,0,SAS,Internal,Direct,1)", 44, 40, "02 00"},
      {"SAS(0x5000,0,0,SAS,Internal,Direct,256)", 44, 40, "02 FF"},
      // Only the low 8 bits of bay - 1 count, and only the low 16 bits of the bay.
      {"SAS(0x5000,0,0,SAS,Internal,Direct,257)", 44, 40, "02 00"},
      {"SAS(0x5000,0,0,SAS,Internal,Direct,0x10000)", 44, 40, "01 00"},
      {"SAS(0x5000,0,0,NoTopology)", 44, 40, "00 00"},
      {"SAS(0x5000,0,0,NoTopology,External,Expanded,3)", 44, 40, "00 00"},
      // A numeric kind is stored as it stands and the rest is not converted.
      {"SAS(0x5000,0,0,5,External,Expanded,3)", 44, 40, "05 00"},
      {"SAS(0x5000,0,0,0x12345)", 44, 40, "45 23"},
      // Kind names are case-sensitive: "sata" is the number 0.
      {"SAS(0x5000,0,0,sata,External,Expanded,3)", 44, 40, "00 00"},
      {"SAS(0x5000,0,0,Sas,External,Expanded,3)", 44, 40, "00 00"},
      // Numeric location and connection keep bit 0 and bits 0-1.
      {"SAS(0,0,0,SAS,2,5,0)", 44, 40, "41 00"},
      {"SAS(0,0,0,SAS,1,3,0)", 44, 40, "E1 00"},
      {"SAS(0,0,0,SATA,3,2,0)", 44, 40, "B1 00"},
      {"SAS(0,0,0,SAS,external,expanded,0)", 44, 40, "01 00"},
      {"SAS(0,0,0,SAS,External,Expanded)", 44, 40, "61 00"},
      {"SasEx(0,0,0,SATA,External,Expanded,0)", 24, 20, "71 00"},
      {"SasEx(0,0,0,SATA,External,Expanded,3)", 24, 20, "72 02"},
      {"SasEx(0,0,0,SAS,Internal,Direct,0)", 24, 20, "01 00"},
      {"SasEx(0,0,0,SAS,2,5,0)", 24, 20, "41 00"},
      {"SasEx(0,0,0,NoTopology,External,Expanded,3)", 24, 20, "00 00"},
      {"SasEx(0,0,0,7,External,Expanded,3)", 24, 20, "07 00"},
  });
}

TEST_F(MessagingParsersTest, SasReservedIsAlwaysTheEighthParameter) {
  // SAS reserved at offset 20: parameters 5 to 7 are taken even when unconverted.
  ExpectFields({
      {"SAS(1,2,3,NoTopology,7)", 44, 20,
       "00 00 00 00 01" + Zeros(7) + "02" + Zeros(7) + "00 00 03 00"},
      {"SAS(1,2,3,5,0,0,0,9)", 44, 20,
       "09 00 00 00 01" + Zeros(7) + "02" + Zeros(7) + "05 00 03 00"},
      {"SAS(1,2,3,SAS,Internal,Direct,0,0x12345678)", 44, 20, "78 56 34 12"},
      {"SAS(1,2,3,NoTopology,,,,9,10)", 44, 20, "09 00 00 00"},
  });
}

// Address and LUN are stored high byte first, the topology and the port after them low byte first:
// LUN 0x0102 gives 01 02, while port 0x0304 gives 04 03. There is no vendor GUID, so the address
// starts right at offset 4.
TEST_F(MessagingParsersTest, SasExBigEndianFields) {
  ExpectNodes({
      {"SasEx(0x102,0,0,NoTopology)", "03 16 18 00" + Zeros(6) + "01 02" + Zeros(12)},
      {"SasEx(0x1122334455667788,0x0102,0x0304,SATA,External,Expanded,3)",
       "03 16 18 00 11 22 33 44 55 66 77 88" + Zeros(6) + "01 02 72 02 04 03"},
      // SasEx has no eighth parameter; text after the seventh is ignored.
      {"SasEx(1,2,3,5,0,0,0,9)", "03 16 18 00" + Zeros(7) + "01" + Zeros(7) + "02 05 00 03 00"},
  });
}

// The groups fill the 8-byte id from its last byte backwards: the first group lands at the end of
// the node and missing groups leave zeros in front of it. In AA--BB the empty group takes up a
// byte, which pushes BB one place further forward. A ninth group is dropped. The namespace number
// before the id keeps 32 bits.
TEST_F(MessagingParsersTest, NvmeEui64Groups) {
  ExpectNodes({
      {"NVMe(1,01-23-45-67-89-AB-CD-EF)", "03 17 10 00 01 00 00 00 EF CD AB 89 67 45 23 01"},
      {"NVMe(1,AA)", "03 17 10 00 01 00 00 00" + Zeros(7) + "AA"},
      {"NVMe(0x100000002,01-02-03-04-05-06-07-08-09)",
       "03 17 10 00 02 00 00 00 08 07 06 05 04 03 02 01"},
      // A wide group keeps its low 8 bits; an empty one is 0.
      {"NVMe(2,123-4)", "03 17 10 00 02 00 00 00" + Zeros(6) + "04 23"},
      {"NVMe(3,AA--BB)", "03 17 10 00 03 00 00 00" + Zeros(5) + "BB 00 AA"},
      {"NVMe(4,0xab-cd-zz)", "03 17 10 00 04 00 00 00" + Zeros(5) + "00 CD AB"},
      {"NVMe(5,01-02,99)", "03 17 10 00 05 00 00 00" + Zeros(6) + "02 01"},
  });
}

// These fields are one byte wide, so 0x1FF is stored as FF. SD and eMMC read one parameter and
// ignore the rest.
TEST_F(MessagingParsersTest, UfsSdEmmc) {
  ExpectNodes({
      {"UFS(1,2)", "03 19 06 00 01 02"},
      {"UFS(0x101,0x1FF)", "03 19 06 00 01 FF"},
      {"SD(3)", "03 1A 05 00 03"},
      {"SD(0x104)", "03 1A 05 00 04"},
      {"eMMC(7)", "03 1D 05 00 07"},
      {"eMMC(0x1FE,9)", "03 1D 05 00 FE"},
  });
}

// The address field is 32 bytes whatever the type, which keeps the length at 37. Types 0 and 1
// convert the first 12 digits and ignore more. Text that is too short, or holds a character that
// is no hex digit, leaves the whole field zero; the type byte is stored either way. Type 0x101 is
// cut to 01 and also takes the 12-digit form.
TEST_F(MessagingParsersTest, MacAddressLengthFollowsInterfaceType) {
  const std::string Six = "001122334455";
  const std::string Long = Repeat("0123456789ABCDEF", 4); // 64 digits
  ExpectNodes({
      {"MAC(" + Six + ",1)", "03 0B 25 00 00 11 22 33 44 55" + Zeros(26) + "01"},
      {"MAC(" + Six + ")", "03 0B 25 00 00 11 22 33 44 55" + Zeros(26) + "00"},
      {"MAC(" + Six + ",0x101)", "03 0B 25 00 00 11 22 33 44 55" + Zeros(26) + "01"},
      // Types other than 0 and 1 ask for 64 digits.
      {"MAC(" + Six + ",6)", "03 0B 25 00" + Zeros(32) + "06"},
      {"MAC(" + Six + ",2)", "03 0B 25 00" + Zeros(32) + "02"},
      {"MAC(" + Long + ",6)", "03 0B 25 00" + Repeat("01 23 45 67 89 AB CD EF ", 4) + "06"},
      {"MAC(" + Long + "FF,6)", "03 0B 25 00" + Repeat("01 23 45 67 89 AB CD EF ", 4) + "06"},
      {"MAC(0011223344556677,1)", "03 0B 25 00 00 11 22 33 44 55" + Zeros(26) + "01"},
      {"MAC(00112233445,0)", "03 0B 25 00" + Zeros(33)},
      {"MAC(0011223344GG,0)", "03 0B 25 00" + Zeros(33)},
      {"MAC(aabbccddeeff,0)", "03 0B 25 00 AA BB CC DD EE FF" + Zeros(27)},
  });
}

TEST_F(MessagingParsersTest, NetworkProtocolNames) {
  struct {
    const char *Text;
    // The result is wider than the 16-bit field of the IP nodes. 65542 comes back whole here and
    // is cut to 6, the same as TCP, when an IPv4 node stores it.
    UINTN Expected;
  } Cases[] = {{"UDP", 17}, {"TCP", 6},  {"17", 17}, {"0x11", 17},    {"udp", 0},
               {"Tcp", 0},  {"UDP ", 0}, {"", 0},    {"65542", 65542}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    std::u16string Text = U16(Case.Text);
    EXPECT_EQ(ParseNetworkProtocol(Text.c_str()), Case.Expected);
  }
}

TEST_F(MessagingParsersTest, Ipv4Fields) {
  // The local address is the fourth parameter but is stored first, ahead of the remote address.
  // The four zero bytes are the two ports, which the text cannot set.
  const std::string Head = "03 0C 1B 00 C0 00 02 02 C0 00 02 01 00 00 00 00";
  ExpectNodes({
      {"IPv4(192.0.2.1,TCP,Static,192.0.2.2)", Head + "06 00 01" + Zeros(8)},
      {"IPv4(192.0.2.1,TCP,Static,192.0.2.2,192.0.2.254,255.255.255.0)",
       Head + "06 00 01 C0 00 02 FE FF FF FF 00"},
      // The gateway and mask are stored only together.
      {"IPv4(192.0.2.1,TCP,Static,192.0.2.2,192.0.2.254)", Head + "06 00 01" + Zeros(8)},
      {"IPv4(192.0.2.1,TCP,Static,192.0.2.2,,255.255.255.0)", Head + "06 00 01" + Zeros(8)},
      {"IPv4(192.0.2.1,UDP,DHCP,192.0.2.2)", Head + "11 00 00" + Zeros(8)},
      {"IPv4(192.0.2.1,17,static,192.0.2.2)", Head + "11 00 00" + Zeros(8)},
      {"IPv4(192.0.2.1,udp,Static ,192.0.2.2)", Head + "00 00 00" + Zeros(8)},
      {"IPv4(192.0.2.1,65542,Static,192.0.2.2)", Head + "06 00 01" + Zeros(8)},
      {"IPv4(bad,TCP,Static,192.0.2.2)",
       "03 0C 1B 00 C0 00 02 02" + Zeros(8) + "06 00 01" + Zeros(8)},
  });
}

// The protocol is stored in two bytes, then the origin and the prefix length in one byte each and
// the gateway in 16. Static is 0 and StatelessAutoConfigure 1, matched by exact name. That is why
// a numeric 0 or 1 ends up as 2. A prefix length of 0x180 keeps its low byte, 80.
TEST_F(MessagingParsersTest, Ipv6Fields) {
  const std::string Local = "20 01 0D B8" + Zeros(11) + "02";
  const std::string Remote = "20 01 0D B8" + Zeros(11) + "01";
  const std::string Gateway = "20 01 0D B8" + Zeros(11) + "FE";
  const std::string Head = "03 0D 3C 00" + Local + Remote + "00 00 00 00";
  ExpectNodes({
      {"IPv6(2001:db8::1,TCP,StatelessAutoConfigure,2001:db8::2,64,2001:db8::fe)",
       Head + "06 00 01 40" + Gateway},
      {"IPv6(2001:db8::1,UDP,Static,2001:db8::2,0x40,2001:db8::fe)",
       Head + "11 00 00 40" + Gateway},
      // Any other origin text, empty or numeric, is 2.
      {"IPv6(2001:db8::1,TCP,,2001:db8::2)", Head + "06 00 02 00" + Zeros(16)},
      {"IPv6(2001:db8::1,TCP,static,2001:db8::2)", Head + "06 00 02 00" + Zeros(16)},
      {"IPv6(2001:db8::1,TCP,0,2001:db8::2)", Head + "06 00 02 00" + Zeros(16)},
      {"IPv6(2001:db8::1,TCP,1,2001:db8::2)", Head + "06 00 02 00" + Zeros(16)},
      // The prefix length and gateway are stored only together.
      {"IPv6(2001:db8::1,TCP,Static,2001:db8::2,64)", Head + "06 00 00 00" + Zeros(16)},
      {"IPv6(2001:db8::1,TCP,Static,2001:db8::2,,2001:db8::fe)", Head + "06 00 00 00" + Zeros(16)},
      {"IPv6(2001:db8::1,TCP,Static,2001:db8::2,0x180,2001:db8::fe)",
       Head + "06 00 00 80" + Gateway},
  });
}

// DEFAULT stands for 115200, which is 0x1C200, and for 8 data bits. The parity letters D, N, E, O,
// M and S give 0 to 5, judged by the first character, so Even equals E. The stop bit texts D, 1,
// 1.5 and 2 give 0 to 3. Number text bypasses these names: 2 is stored as 3, but 0x2 as 2. 1.50 is
// not the name 1.5 and reads as the number 1.
TEST_F(MessagingParsersTest, UartDefaultsParityAndStopBits) {
  const std::string Head = "03 0E 13 00 00 00 00 00";
  const std::string Baud115200 = "00 C2 01 00 00 00 00 00";
  ExpectNodes({
      {"Uart(DEFAULT,DEFAULT,N,1)", Head + Baud115200 + "08 01 01"},
      {"Uart(115200,8,N,1)", Head + Baud115200 + "08 01 01"},
      {"Uart(300,7,Even,1.5)", Head + "2C 01 00 00 00 00 00 00 07 02 02"},
      {"Uart(9600,8,O,2)", Head + "80 25 00 00 00 00 00 00 08 03 03"},
      {"Uart(5000000000,0x105,Mark,D)", Head + "00 F2 05 2A 01 00 00 00 05 04 00"},
      {"Uart(0,0,Space,1)", Head + Zeros(8) + "00 05 01"},
      {"Uart(0,0,D,1)", Head + Zeros(8) + "00 00 01"},
      // DEFAULT is case-sensitive; parity needs a capital; other texts read as numbers.
      {"Uart(default,Default,n,1)", Head + Zeros(8) + "00 00 01"},
      {"Uart(0,0,3,0x2)", Head + Zeros(8) + "00 03 02"},
      {"Uart(0,0,0x104,d)", Head + Zeros(8) + "00 04 00"},
      {"Uart(0,0,,1.50)", Head + Zeros(8) + "00 00 01"},
  });
}

// An extra odd digit shows how the two parsers round. Msg drops it and still fits at 65,535 bytes,
// while VenMsg rounds up to 65,516 data bytes, one more than the limit, and gives no node.
TEST_F(MessagingParsersTest, DataBeyondTheNodeLengthGivesNoNode) {
  // A node's length is 16 bits: 65,531 data bytes for Msg, 65,515 for VenMsg.
  const std::string Guid = "E0C14753-F9BE-11D2-9A0C-0090273FC14D";
  struct {
    std::string Text;
    size_t Length; // 0: no node
  } Cases[] = {
      {"Msg(1," + Repeat("00", 65531) + ")", 65535},
      {"Msg(1," + Repeat("00", 65531) + "0)", 65535},
      {"Msg(1," + Repeat("00", 65532) + ")", 0},
      {"VenMsg(" + Guid + "," + Repeat("00", 65515) + ")", 65535},
      {"VenMsg(" + Guid + "," + Repeat("00", 65515) + "0)", 0},
      {"VenMsg(" + Guid + "," + Repeat("00", 65516) + ")", 0},
  };
  for (const auto &Case : Cases) {
    // The texts run to about 131,000 characters, so the trace shows the first eight and the size.
    SCOPED_TRACE(Case.Text.substr(0, 8) + "... of " + std::to_string(Case.Text.size()));
    std::vector<uint8_t> Node = ConvertNode(U16(Case.Text));
    ASSERT_EQ(Node.size(), Case.Length);
    if (Case.Length != 0) {
      // The length is stored low byte first. The shift binds tighter than the or, so this reads
      // byte 3 as the high half.
      EXPECT_EQ(Node[2] | Node[3] << 8, 0xFFFF);
    }
  }
}

} // namespace
