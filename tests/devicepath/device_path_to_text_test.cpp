// Binary device paths back to text: the forms chosen, the generic fallbacks,
// the refusals, and the exact round trip over every text of the test tables.
#include "devicepath/device_path_to_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"
#include "tools/text_format.h"

namespace {

using testing_env::ConvertPath;
using testing_env::HexBytes;
using testing_env::U16;

class DevicePathToTextTest : public testing_env::PoolTest {};

// The text of Bytes, from a heap block of exactly their size so that the
// sanitizer sees any read past it; "<refused>" for null.
std::string TextOf(const std::vector<uint8_t> &Bytes) {
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[Bytes.size()]);
  std::copy(Bytes.begin(), Bytes.end(), Exact.get());
  CHAR16 *Text = DevicePathToText(Exact.get(), Bytes.size());
  if (Text == nullptr) return "<refused>";
  std::string Utf8 = devpath::Utf16ToUtf8(Text);
  BootServices->FreePool(Text);
  return Utf8;
}

std::u16string Utf16(const std::string &Utf8) {
  std::u16string Text;
  std::string Error;
  EXPECT_TRUE(devpath::Utf8ToUtf16(Utf8, Text, Error)) << Error;
  return Text;
}

// Both laws on one path: its text gives it back byte for byte, and the text
// of that is the same text.
::testing::AssertionResult RoundTrips(const std::vector<uint8_t> &Path) {
  std::string Text = TextOf(Path);
  if (Text == "<refused>") return ::testing::AssertionFailure() << "refused";
  std::vector<uint8_t> Back = ConvertPath(Utf16(Text));
  if (Back != Path) {
    return ::testing::AssertionFailure()
           << "text " << Text << " gives " << devpath::HexString(Back.data(), Back.size());
  }
  if (TextOf(Back) != Text) return ::testing::AssertionFailure() << "text of " << Text << " moves";
  return ::testing::AssertionSuccess() << Text;
}

struct TextCase {
  const char *Input;    // a path text
  const char *Expected; // the text of its binary path
};

// The specific keyword where one fits, numbers as the parsers read them.
TEST_F(DevicePathToTextTest, SpecificKeywords) {
  const TextCase Cases[] = {
      {"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)"},
      {"Acpi(PNP0A03,0)", "PciRoot(0x0)"},
      {"Acpi(PNP0A08,2)", "PcieRoot(0x2)"},
      {"Acpi(PNP0604,1)/Acpi(PNP0301,0)", "Floppy(0x1)/Keyboard(0x0)"},
      {"Acpi(PNP0501,0)/Acpi(PNP0401,0)", "Serial(0x0)/ParallelPort(0x0)"},
      {"Acpi(PNP0A05,7)", "Acpi(PNP0A05,0x7)"},
      {"Acpi(0x8000ABCD,1)", "Acpi(0x8000ABCD,0x1)"},
      {"AcpiEx(PNP0A03,PNP0A08,5,a,b,c)", "AcpiEx(PNP0A03,PNP0A08,0x5,a,b,c)"},
      {"AcpiEx(PNP0A03,0x0,0,,,u)", "AcpiExp(PNP0A03,0,u)"},
      // AcpiEx reads a CID of "0" as letters.
      {"AcpiEx(PNP0A03,0,0,,,u)", "AcpiExp(PNP0A03,0x4000,u)"},
      {"AcpiExp(PNP0A03,0x80000001,abc)", "AcpiExp(PNP0A03,0x80000001,abc)"},
      {"AcpiAdr(1,0x80010100)", "AcpiAdr(0x1,0x80010100)"},
      {"PcCard(1)/MemoryMapped(0,0x1000,0x1FFF)", "PcCard(0x1)/MemoryMapped(0x0,0x1000,0x1FFF)"},
      {"VenHw(E0C14753-F9BE-11D2-9A0C-0090273FC14D,ab01)",
       "VenHw(E0C14753-F9BE-11D2-9A0C-0090273FC14D,AB01)"},
      {"Ctrl(1)/BMC(1,1000)", "Ctrl(0x1)/BMC(0x1,0x1000)"},
      {"Ata(Secondary,Slave,3)", "Ata(Secondary,Slave,0x3)"},
      {"Scsi(1,2)/Fibre(0x102,1)", "Scsi(0x1,0x2)/Fibre(0x102,0x1)"},
      {"FibreEx(0x102,1)/I1394(10)", "FibreEx(0x102,0x1)/I1394(0x10)"},
      {"USB(1,0)/I2O(3)", "USB(0x1,0x0)/I2O(0x3)"},
      {"Infiniband(1,E0C14753-F9BE-11D2-9A0C-0090273FC14D,2,3,4)",
       "Infiniband(0x1,E0C14753-F9BE-11D2-9A0C-0090273FC14D,0x2,0x3,0x4)"},
      {"VenMsg(AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88)", "VenUtf8()"},
      {"VenPcAnsi()/VenVt100()/VenVt100Plus()/DebugPort()",
       "VenPcAnsi()/VenVt100()/VenVt100Plus()/DebugPort()"},
      {"UartFlowCtrl(XonXoff)/UartFlowCtrl(2)", "UartFlowCtrl(XonXoff)/UartFlowCtrl(None)"},
      {"SAS(0x5000,0,0,SATA,External,Expanded,3)",
       "SAS(0x5000,0x0,0x0,SATA,External,Expanded,0x3)"},
      {"SAS(0x5000,1,2,NoTopology,,,,7)", "SAS(0x5000,0x1,0x2,NoTopology,,,,0x7)"},
      {"SAS(1,0,0,5)", "SAS(0x1,0x0,0x0,0x5)"},
      {"SasEx(0x102,0,0,SAS,Internal,3,0)", "SasEx(0x102,0x0,0x0,SAS,Internal,3,0x0)"},
      {"NVMe(1,01-23-45-67-89-AB-CD-EF)", "NVMe(0x1,01-23-45-67-89-AB-CD-EF)"},
      {"UFS(1,2)/SD(1)/eMMC(2)", "UFS(0x1,0x2)/SD(0x1)/eMMC(0x2)"},
      {"MAC(001122334455,1)", "MAC(001122334455,0x1)"},
      {"IPv4(192.0.2.1,TCP,Static,192.0.2.2)",
       "IPv4(192.0.2.1,TCP,Static,192.0.2.2,0.0.0.0,0.0.0.0)"},
      {"IPv4(10.0.0.1,17,DHCP,10.0.0.2,10.0.0.254,255.255.255.0)",
       "IPv4(10.0.0.1,UDP,DHCP,10.0.0.2,10.0.0.254,255.255.255.0)"},
      {"IPv6(fe80::1,UDP,Static,fe80::2,64,fe80::ff)",
       "IPv6(fe80::1,UDP,Static,fe80::2,0x40,fe80::ff)"},
      {"IPv6(1:0:0:2:0:0:0:0,6,,::)", "IPv6(1:0:0:2::,TCP,StatefulAutoConfigure,::,0x0,::)"},
      {"Uart(DEFAULT,DEFAULT,N,1)", "Uart(115200,8,N,1)"},
      {"Uart(300,7,Even,1.5)/Uart(9600,8,S,2)", "Uart(300,7,E,1.5)/Uart(9600,8,S,2)"},
      {"UsbClass(1,2,8,6,0x50)", "UsbMassStorage(0x1,0x2,0x6,0x50)"},
      {"UsbClass(,,0xFE,2,1)", "UsbIrdaBridge(0xFFFF,0xFFFF,0x1)"},
      {"UsbClass(1,2,0xFE,9,1)", "UsbClass(0x1,0x2,0xFE,0x9,0x1)"},
      {"UsbHID()", "UsbHID(0xFFFF,0xFFFF,0xFF,0xFF)"},
      {"UsbWwid(1,2,3,\"ab\")/UsbWwid(1,2,3)", "UsbWwid(0x1,0x2,0x3,\"ab\")/UsbWwid(0x1,0x2,0x3)"},
      {"UsbWwid(1,2,3,\"a)", "UsbWwid(0x1,0x2,0x3,\"\"a\")"},
      {"Unit(1)/Vlan(12)", "Unit(0x1)/Vlan(12)"},
      {"iSCSI(tgt,1,0x102,CRC32C,CRC32C,CHAP_UNI,TCP)",
       "iSCSI(tgt,0x1,0x102,CRC32C,CRC32C,CHAP_UNI,TCP)"},
      {"iSCSI(t,0,0,None,x,None,UDP)", "iSCSI(t,0x0,0x0,None,None,None,UDP)"},
      {"iSCSI(t)", "iSCSI(t,0x0,0x0,None,None,CHAP_BI,TCP)"},
      {"Dns(192.168.0.1,10.0.0.1)/Dns(fe80::1,x)", "Dns(192.168.0.1,10.0.0.1)/Dns(fe80::1,::)"},
      {"Uri(http://example.test/boot.efi)", "Uri(http://example.test/boot.efi)"},
      {"Bluetooth(001122334455)/BluetoothLE(AABBCCDDEEFF,1)",
       "Bluetooth(001122334455)/BluetoothLE(AABBCCDDEEFF,0x1)"},
      {"Wi-Fi(home)", "Wi-Fi(home)"},
      {"HD(1,MBR,0x10,0x22,0x100)", "HD(1,MBR,0x00000010,0x22,0x100)"},
      {"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)",
       "HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)"},
      {"HD(2,5,ignored,1,2)", "HD(2,0x5,0,0x1,0x2)"},
      {"CDROM(1)", "CDROM(0x1,0x0,0x0)"},
      {"VenMedia(E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
       "VenMedia(E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {"Media(E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
       "Media(E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {"Fv(E0C14753-F9BE-11D2-9A0C-0090273FC14D)/FvFile(EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9)",
       "Fv(E0C14753-F9BE-11D2-9A0C-0090273FC14D)/FvFile(EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9)"},
      {"Offset(0x200,0x3FF)", "Offset(0x200,0x3FF)"},
      {"RamDisk(0x100,0x1FF,1,3D5ABD30-4175-87CE-6D64-D2ADE523C4BB)", "VirtualCD(0x100,0x1FF,0x1)"},
      {"RamDisk(0x100,0x1FF,1,E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
       "RamDisk(0x100,0x1FF,0x1,E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {"VirtualDisk(1,2,3)/PersistentVirtualDisk(1,2,3)/PersistentVirtualCD(1,2,3)",
       "VirtualDisk(0x1,0x2,0x3)/PersistentVirtualDisk(0x1,0x2,0x3)/PersistentVirtualCD(0x1,0x2,"
       "0x3)"},
      {"BBS(Floppy,boot,0)/BBS(0x80,,1)", "BBS(Floppy,boot,0x0)/BBS(0x80,,0x1)"},
      {"Sata(0,,0)", "Sata(0x0,0xFFFF,0x0)"},
      {"\\EFI\\BOOT\\BOOTX64.EFI", "\\EFI\\BOOT\\BOOTX64.EFI"},
      {"Pci(0x1,0x0),Pci(0x2,0x0)", "Pci(0x1,0x0),Pci(0x2,0x0)"},
      {"Pci(0x1,0x0),", "Pci(0x1,0x0),"},
  };
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(Case.Input);
    std::vector<uint8_t> Path = ConvertPath(Utf16(Case.Input));
    ASSERT_FALSE(Path.empty());
    EXPECT_EQ(TextOf(Path), Case.Expected);
    EXPECT_TRUE(RoundTrips(Path));
  }
}

struct BytesCase {
  const char *Path;     // hex of the whole path
  const char *Expected; // its text
};

// Nodes that no keyword expresses exactly take the generic form of their
// type; end-of-instance nodes that a ',' cannot give are nodes of their own.
TEST_F(DevicePathToTextTest, GenericForms) {
  const BytesCase Cases[] = {
      // A Pci node of 7 bytes.
      {"01 01 07 00 01 02 03  7F FF 04 00", "HardwarePath(0x1,010203)"},
      // File path names holding '/' or ',', or none at all.
      {"04 04 0A 00 61 00 2F 00 00 00  7F FF 04 00", "MediaPath(0x4,61002F000000)"},
      {"04 04 0A 00 61 00 2C 00 00 00  7F FF 04 00", "MediaPath(0x4,61002C000000)"},
      {"04 04 06 00 00 00  7F FF 04 00", "MediaPath(0x4,0000)"},
      // A name with a surrogate alone, which UTF-8 cannot carry; a pair stays.
      {"04 04 0A 00 61 00 00 DC 00 00  7F FF 04 00", "MediaPath(0x4,610000DC0000)"},
      {"04 04 0C 00 61 00 3D D8 00 DE 00 00  7F FF 04 00", "a\U0001F600"},
      // A control character (below 0x20, or 0x7F) anywhere: the text stays
      // on one line. A space is no control character.
      {"03 18 07 00 61 0A 62  7F FF 04 00", "Msg(0x18,610A62)"},
      {"03 18 05 00 1F  7F FF 04 00", "Msg(0x18,1F)"},
      {"03 18 07 00 61 20 62  7F FF 04 00", "Uri(a b)"},
      {"04 04 0A 00 61 00 09 00 00 00  7F FF 04 00", "MediaPath(0x4,610009000000)"},
      {"04 04 0A 00 61 00 7F 00 00 00  7F FF 04 00", "MediaPath(0x4,61007F000000)"},
      {"04 04 0A 00 61 00 0D 00 00 00  01 01 06 00 00 01  7F FF 04 00",
       "MediaPath(0x4,61000D000000)/Pci(0x1,0x0)"},
      // A name that reads as a keyword.
      {"04 04 12 00 50 00 63 00 69 00 28 00 31 00 29 00 00 00  7F FF 04 00",
       "MediaPath(0x4,5000630069002800310029000000)"},
      // Kinds we do not know, of every family and of none.
      {"09 02 05 00 AA  7F FF 04 00", "Path(0x9,0x2,AA)"},
      {"00 00 04 00  7F FF 04 00", "Path(0x0,0x0)"},
      {"02 09 04 00  7F FF 04 00", "AcpiPath(0x9)"},
      {"03 7E 06 00 01 02  7F FF 04 00", "Msg(0x7E,0102)"},
      {"05 02 05 00 FF  7F FF 04 00", "BbsPath(0x2,FF)"},
      // Reserved bytes set: Fibre's reserved field, an IPv4 port.
      {"03 03 18 00 01 00 00 00 00000000 00000000 00000000 00000000  7F FF 04 00",
       "Msg(0x3,0100000000000000000000000000000000000000)"},
      // Values a keyword list cannot give: UartFlowCtrl 3 is a vendor node.
      {"03 0A 18 00 9D9A4937 2F54 894C A026 35DA142094E4 03000000  7F FF 04 00",
       "VenMsg(37499A9D-542F-4C89-A026-35DA142094E4,03000000)"},
      // An ACPI id whose letters no text spells, a UID string with a ','.
      {"02 02 14 00 D041030A 00000000 00000000 00 2C 00 00  7F FF 04 00",
       "AcpiPath(0x2,D041030A0000000000000000002C0000)"},
      // End of instance first, and twice in a row; an end of instance of 5 bytes.
      {"7F 01 04 00  01 01 06 00 00 01  7F 01 04 00  7F 01 04 00  7F FF 04 00",
       "Path(0x7F,0x1)/Pci(0x1,0x0),Path(0x7F,0x1)"},
      {"7F 01 05 00 00  7F FF 04 00", "Path(0x7F,0x1,00)"},
      // The empty path.
      {"7F FF 04 00", "/"},
  };
  for (const BytesCase &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    std::vector<uint8_t> Path = HexBytes(Case.Path);
    EXPECT_EQ(TextOf(Path), Case.Expected);
    EXPECT_TRUE(RoundTrips(Path));
  }
}

// A malformed path gives no text, and nothing past the buffer is read (the
// buffers are exactly sized); bytes after the end node are no part of it.
TEST_F(DevicePathToTextTest, MalformedPathsAreRefused) {
  struct {
    const char *Bytes;
    DEVICE_PATH_FAULT Fault;
    size_t Offset;
  } Cases[] = {
      {"", PathFaultPastBuffer, 0},
      {"7F FF 04", PathFaultPastBuffer, 0},
      {"01 01 06 00 00 01", PathFaultPastBuffer, 6},
      {"01 01 03 00  7F FF 04 00", PathFaultShortNode, 0},
      {"01 01 06 00 00 01  01 01 00 00  7F FF 04 00", PathFaultShortNode, 6},
      {"01 01 0B 00 00 01  7F FF 04 00", PathFaultPastBuffer, 0},
      {"01 01 07 00 00 01  7F FF 04 00", PathFaultPastBuffer, 7},
      {"01 01 06 00 00 01  7F FF 05 00 00", PathFaultEndLength, 6},
      {"04 04 08 00 61 00 62 00  7F FF 04 00", PathFaultUnterminatedName, 0},
      {"04 04 04 00  7F FF 04 00", PathFaultUnterminatedName, 0},
      {"7F 01 04 00", PathFaultPastBuffer, 4},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Bytes);
    std::vector<uint8_t> Bytes = HexBytes(Case.Bytes);
    EXPECT_EQ(TextOf(Bytes), "<refused>");
    DEVICE_PATH_FAULT Fault = PathFaultNone;
    size_t Offset = 99;
    EXPECT_EQ(BoundedDevicePathSize(Bytes.data(), Bytes.size(), &Fault, &Offset), 0u);
    EXPECT_EQ(Fault, Case.Fault);
    EXPECT_EQ(Offset, Case.Offset);
  }
  EXPECT_EQ(DevicePathToText(nullptr, 4), nullptr);
  std::vector<uint8_t> Trailing = HexBytes("01 01 06 00 00 01  7F FF 04 00  FF FF");
  EXPECT_EQ(BoundedDevicePathSize(Trailing.data(), Trailing.size(), nullptr, nullptr), 10u);
  EXPECT_EQ(TextOf(Trailing), "Pci(0x1,0x0)");
}

// Every text of the test tables (the seed corpus gathered from them) that
// converts: its bytes give a text that converts back to the same bytes.
TEST_F(DevicePathToTextTest, EveryTableTextRoundTrips) {
  namespace fs = std::filesystem;
  size_t Converted = 0;
  for (const fs::directory_entry &Entry :
       fs::directory_iterator(fs::path(BP_SOURCE_DIR) / "fuzz/corpus/text_to_device_path")) {
    std::ifstream File(Entry.path(), std::ios::binary);
    std::string Raw((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::u16string Text;
    for (size_t Index = 0; Index + 1 < Raw.size(); Index += 2)
      Text.push_back(char16_t(uint8_t(Raw[Index]) | uint8_t(Raw[Index + 1]) << 8));
    std::vector<uint8_t> Path = ConvertPath(Text);
    if (Path.empty()) continue;
    Converted++;
    SCOPED_TRACE(devpath::Utf16ToUtf8(Text));
    EXPECT_TRUE(RoundTrips(Path));
  }
  EXPECT_GT(Converted, 300u) << "the corpus of the test tables went missing";
}

// Out of pool memory the conversion gives null and leaves nothing behind.
// Whichever allocation fails, the text buffer's or (for a node too large for
// the check's stack buffer) one of the check's on the pool, there is no
// text, never one with another form of a node, and no pool is left.
TEST_F(DevicePathToTextTest, AllocationFailuresGiveNullAndLeakNothing) {
  const std::u16string Texts[] = {
      u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,0FC63DAF-8483-4772-"
      u"8E79-3D69D8477DE4,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI",
      u"Pci(0x1,0x0)/Uri(http://a/" + std::u16string(1500, u'u') + u")/Pci(0x2,0x0)",
  };
  for (const std::u16string &Source : Texts) {
    SCOPED_TRACE(Source.size());
    std::vector<uint8_t> Path = ConvertPath(Source);
    std::string Whole = TextOf(Path);
    ASSERT_NE(Whole, "<refused>");
    EXPECT_EQ(Utf16(Whole), Source);
    uint64_t Start = Pool().Allocations();
    CHAR16 *Clean = DevicePathToText(Path.data(), Path.size());
    uint64_t Count = Pool().Allocations() - Start;
    BootServices->FreePool(Clean);
    for (uint64_t Fail = 1; Fail <= Count; Fail++) {
      SCOPED_TRACE("allocation " + std::to_string(Fail) + " of " + std::to_string(Count));
      Pool().FailAllocation(Pool().Allocations() + Fail);
      CHAR16 *Text = DevicePathToText(Path.data(), Path.size());
      Pool().FailAllocation(0);
      EXPECT_EQ(Text, nullptr) << devpath::Utf16ToUtf8(Text);
      if (Text != nullptr) BootServices->FreePool(Text);
      EXPECT_EQ(Pool().LiveCount(), 0u);
    }
  }
}

} // namespace
