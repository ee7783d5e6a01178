// Every keyword of the node parser table reaches its own parser: given a
// sample text, it yields a node of the keyword's type and subtype, not the
// file path node that an unknown keyword falls back to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/node_text.h"

namespace {

using testing_env::ConvertNode;
using testing_env::U16;

// One table row's sample. Type and SubType are the first two bytes expected of the converted node.
// They do not identify the keyword by themselves: Acpi, PciRoot and Floppy all give 02 01, and the
// generic Msg sample gives the same 03 09 as Infiniband. A sample therefore shows that its keyword
// does not fall back to a file path or reach a parser of another node kind, not that it differs
// from a sibling with the same pair.
struct KeywordSample {
  // Must equal the keyword of the table row at the same index, letter case included.
  const char *Keyword;
  // A single node, not a path, since it goes through ConvertNode.
  const char *Text;
  uint8_t Type;
  uint8_t SubType;
};

// In table order.
const KeywordSample kSamples[] = {
    {"Path", "Path(0x3,0x7,0102)", 0x03, 0x07},
    {"HardwarePath", "HardwarePath(0x5,AB)", 0x01, 0x05},
    {"Pci", "Pci(0x8,0x1)", 0x01, 0x01},
    {"PcCard", "PcCard(1)", 0x01, 0x02},
    {"MemoryMapped", "MemoryMapped(0,0x1000,0x1FFF)", 0x01, 0x03},
    {"VenHw", "VenHw(E0C14753-F9BE-11D2-9A0C-0090273FC14D,AB)", 0x01, 0x04},
    {"Ctrl", "Ctrl(1)", 0x01, 0x05},
    {"BMC", "BMC(1,1000)", 0x01, 0x06},
    {"AcpiPath", "AcpiPath(0x4,0102)", 0x02, 0x04},
    {"Acpi", "Acpi(PNP0A03,0)", 0x02, 0x01},
    {"PciRoot", "PciRoot(0x0)", 0x02, 0x01},
    {"PcieRoot", "PcieRoot(0x1)", 0x02, 0x01},
    {"Floppy", "Floppy(0)", 0x02, 0x01},
    {"Keyboard", "Keyboard(0)", 0x02, 0x01},
    {"Serial", "Serial(1)", 0x02, 0x01},
    {"ParallelPort", "ParallelPort(0)", 0x02, 0x01},
    {"AcpiEx", "AcpiEx(PNP0A03,PNP0A08,5,a,b,c)", 0x02, 0x02},
    {"AcpiExp", "AcpiExp(PNP0A03,0,abc)", 0x02, 0x02},
    {"AcpiAdr", "AcpiAdr(1,2)", 0x02, 0x03},
    {"Msg", "Msg(0x9,0102)", 0x03, 0x09},
    {"Ata", "Ata(Primary,Master,0)", 0x03, 0x01},
    {"Scsi", "Scsi(1,2)", 0x03, 0x02},
    {"Fibre", "Fibre(0x102,1)", 0x03, 0x03},
    {"FibreEx", "FibreEx(0x102,1)", 0x03, 0x15},
    {"I1394", "I1394(10)", 0x03, 0x04},
    {"USB", "USB(1,0)", 0x03, 0x05},
    {"I2O", "I2O(3)", 0x03, 0x06},
    {"Infiniband", "Infiniband(1,E0C14753-F9BE-11D2-9A0C-0090273FC14D,2,3,4)", 0x03, 0x09},
    {"VenMsg", "VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D,AB)", 0x03, 0x0A},
    {"VenPcAnsi", "VenPcAnsi()", 0x03, 0x0A},
    {"VenVt100", "VenVt100()", 0x03, 0x0A},
    {"VenVt100Plus", "VenVt100Plus()", 0x03, 0x0A},
    {"VenUtf8", "VenUtf8()", 0x03, 0x0A},
    {"UartFlowCtrl", "UartFlowCtrl(XonXoff)", 0x03, 0x0A},
    {"SAS", "SAS(0x5000,0,0,SATA,External,Expanded,0)", 0x03, 0x0A},
    {"SasEx", "SasEx(0x102,0,0,NoTopology)", 0x03, 0x16},
    {"NVMe", "NVMe(1,01-23-45-67-89-AB-CD-EF)", 0x03, 0x17},
    {"UFS", "UFS(1,2)", 0x03, 0x19},
    {"SD", "SD(1)", 0x03, 0x1A},
    {"eMMC", "eMMC(2)", 0x03, 0x1D},
    {"DebugPort", "DebugPort()", 0x03, 0x0A},
    {"MAC", "MAC(001122334455,1)", 0x03, 0x0B},
    {"IPv4", "IPv4(192.0.2.1,TCP,Static,192.0.2.2)", 0x03, 0x0C},
    {"IPv6", "IPv6(fe80::1,UDP,Static,fe80::2,64,fe80::ff)", 0x03, 0x0D},
    {"Uart", "Uart(115200,8,N,1)", 0x03, 0x0E},
    {"UsbClass", "UsbClass(1,2,3,4,5)", 0x03, 0x0F},
    {"UsbAudio", "UsbAudio(1,2,3,4)", 0x03, 0x0F},
    {"UsbCDCControl", "UsbCDCControl(1,2,3,4)", 0x03, 0x0F},
    {"UsbHID", "UsbHID(1,2,3,4)", 0x03, 0x0F},
    {"UsbImage", "UsbImage(1,2,3,4)", 0x03, 0x0F},
    {"UsbPrinter", "UsbPrinter(1,2,3,4)", 0x03, 0x0F},
    {"UsbMassStorage", "UsbMassStorage(1,2,3,4)", 0x03, 0x0F},
    {"UsbHub", "UsbHub(1,2,3,4)", 0x03, 0x0F},
    {"UsbCDCData", "UsbCDCData(1,2,3,4)", 0x03, 0x0F},
    {"UsbSmartCard", "UsbSmartCard(1,2,3,4)", 0x03, 0x0F},
    {"UsbVideo", "UsbVideo(1,2,3,4)", 0x03, 0x0F},
    {"UsbDiagnostic", "UsbDiagnostic(1,2,3,4)", 0x03, 0x0F},
    {"UsbWireless", "UsbWireless(1,2,3,4)", 0x03, 0x0F},
    {"UsbDeviceFirmwareUpdate", "UsbDeviceFirmwareUpdate(1,2,3)", 0x03, 0x0F},
    {"UsbIrdaBridge", "UsbIrdaBridge(1,2,3)", 0x03, 0x0F},
    {"UsbTestAndMeasurement", "UsbTestAndMeasurement(1,2,3)", 0x03, 0x0F},
    {"UsbWwid", "UsbWwid(1,2,3,\"ab\")", 0x03, 0x10},
    {"Unit", "Unit(1)", 0x03, 0x11},
    {"iSCSI", "iSCSI(tgt,1,0x102,CRC32C,CRC32C,CHAP_UNI,TCP)", 0x03, 0x13},
    {"Vlan", "Vlan(12)", 0x03, 0x14},
    {"Dns", "Dns(192.168.0.1,10.0.0.1)", 0x03, 0x1F},
    {"Uri", "Uri(http://example.test/boot.efi)", 0x03, 0x18},
    {"Bluetooth", "Bluetooth(001122334455)", 0x03, 0x1B},
    {"Wi-Fi", "Wi-Fi(home)", 0x03, 0x1C},
    {"BluetoothLE", "BluetoothLE(001122334455,1)", 0x03, 0x1E},
    {"MediaPath", "MediaPath(0x6,0102)", 0x04, 0x06},
    {"HD", "HD(1,MBR,0x10,0x22,0x100)", 0x04, 0x01},
    {"CDROM", "CDROM(0,0x22,0x100)", 0x04, 0x02},
    {"VenMedia", "VenMedia(E0C14753-F9BE-11D2-9A0C-0090273FC14D,AB)", 0x04, 0x03},
    {"Media", "Media(E0C14753-F9BE-11D2-9A0C-0090273FC14D)", 0x04, 0x05},
    {"Fv", "Fv(E0C14753-F9BE-11D2-9A0C-0090273FC14D)", 0x04, 0x07},
    {"FvFile", "FvFile(E0C14753-F9BE-11D2-9A0C-0090273FC14D)", 0x04, 0x06},
    {"Offset", "Offset(0x200,0x3FF)", 0x04, 0x08},
    {"RamDisk", "RamDisk(0x100,0x1FF,1,E0C14753-F9BE-11D2-9A0C-0090273FC14D)", 0x04, 0x09},
    {"VirtualDisk", "VirtualDisk(0x100,0x1FF,1)", 0x04, 0x09},
    {"VirtualCD", "VirtualCD(0x100,0x1FF,1)", 0x04, 0x09},
    {"PersistentVirtualDisk", "PersistentVirtualDisk(0x100,0x1FF,1)", 0x04, 0x09},
    {"PersistentVirtualCD", "PersistentVirtualCD(0x100,0x1FF,1)", 0x04, 0x09},
    {"BbsPath", "BbsPath(0x2,0102)", 0x05, 0x02},
    {"BBS", "BBS(Floppy,boot,0)", 0x05, 0x01},
    {"Sata", "Sata(0,,0)", 0x03, 0x12},
};

class ParserTableTest : public testing_env::PoolTest {};

// Works in two passes: the samples are first matched to the table by position, then each is
// converted and its header checked. A new table row needs a sample at the same place in kSamples,
// or the first pass fails.
TEST_F(ParserTableTest, EachKeywordYieldsItsOwnNodeType) {
  size_t Rows = 0;
  // The table carries no count; a row with a null Keyword ends it.
  while (mNodeParserTable[Rows].Keyword != nullptr)
    Rows++;
  // Has to be an ASSERT: the loop below indexes kSamples up to Rows, and with more rows than
  // samples it would read past the array's end.
  ASSERT_EQ(Rows, std::size(kSamples)) << "a sample for every row";
  for (size_t Row = 0; Row < Rows; Row++) {
    // Building a std::u16string makes this a comparison of characters; two bare pointers would be
    // compared by address.
    EXPECT_EQ(std::u16string(mNodeParserTable[Row].Keyword), U16(kSamples[Row].Keyword));
  }
  for (const KeywordSample &Sample : kSamples) {
    SCOPED_TRACE(Sample.Text);
    std::vector<uint8_t> Node = ConvertNode(U16(Sample.Text));
    // A node header is four bytes, and the checks below index all of them, so a shorter result
    // must end the test here.
    ASSERT_GE(Node.size(), 4u);
    EXPECT_EQ(Node[0], Sample.Type);
    EXPECT_EQ(Node[1], Sample.SubType);
    // The header's length field, low byte first, has to count the whole node, header included. For
    // Pci(0x8,0x1) the bytes are 06 00, so 0x06 | 0x00 << 8 gives 6, the size of the vector.
    EXPECT_EQ(size_t(Node[2] | Node[3] << 8), Node.size());
    // No current sample expects the file path pair, so this holds whenever the two checks above
    // do. It matters for a sample added with that very pair, which would otherwise pass even if
    // its keyword were not recognised.
    EXPECT_FALSE(Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_FILEPATH_DP);
  }
}

// Puts an x between keyword and parenthesis, so Pci becomes Pcix(), which no row names. The lookup
// must therefore match the whole word up to the parenthesis, not just a prefix. The table depends
// on that: Pci stands before PciRoot and Acpi before AcpiEx, so taking the first row whose keyword
// merely begins the text would hand PciRoot(0x0) to the Pci parser.
TEST_F(ParserTableTest, AKeywordWithoutItsParenthesisIsAFilePath) {
  for (const KeywordSample &Sample : kSamples) {
    SCOPED_TRACE(Sample.Keyword);
    std::vector<uint8_t> Node = ConvertNode(U16(Sample.Keyword) + u"x()");
    ASSERT_GE(Node.size(), 4u);
    // The fallback is a valid node and not a failure, so an unrecognised keyword shows only in the
    // type and subtype.
    EXPECT_EQ(Node[0], MEDIA_DEVICE_PATH);
    EXPECT_EQ(Node[1], MEDIA_FILEPATH_DP);
  }
}

} // namespace
