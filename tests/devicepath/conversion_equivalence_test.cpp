// TextToDevicePath builds its path in one growing buffer. Over generated
// texts it must give exactly what appending node by node with
// AppendDeviceNode gives: same bytes, same end-of-instance nodes, null in
// the same cases.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "tests/testing/pool_environment.h"

namespace {

using testing_env::BytesOf;
using testing_env::U16;
using Bytes = std::vector<uint8_t>;

// Keyword nodes of every family, nodes that make a path invalid or add
// nothing, nodes that become file path nodes, and broken texts.
const char *const kPieces[] = {
    // Hardware and ACPI.
    "Path(0x3,0x7,0102)", "HardwarePath(0x5,AB)", "Pci(0x8,0x1)", "PcCard(1)",
    "MemoryMapped(0,0x1000,0x1FFF)", "VenHw(E0C14753-F9BE-11D2-9A0C-0090273FC14D,AB)", "Ctrl(1)",
    "BMC(1,1000)", "AcpiPath(0x4,0102)", "Acpi(PNP0A03,0)", "PciRoot(0x0)", "PcieRoot(0x1)",
    "Floppy(0)", "Serial(1)", "AcpiEx(PNP0A03,PNP0A08,5,a,b,c)", "AcpiExp(PNP0A03,0,abc)",
    "AcpiAdr(1,2)",
    // Messaging.
    "Msg(0x9,0102)", "Ata(Primary,Master,0)", "Scsi(1,2)", "Fibre(0x102,1)", "USB(1,0)",
    "Infiniband(1,E0C14753-F9BE-11D2-9A0C-0090273FC14D,2,3,4)", "VenPcAnsi()",
    "UartFlowCtrl(XonXoff)", "SAS(0x5000,0,0,SATA,External,Expanded,0)",
    "SasEx(0x102,0,0,NoTopology)", "NVMe(1,01-23-45-67-89-AB-CD-EF)", "eMMC(2)",
    "MAC(001122334455,1)", "IPv4(192.0.2.1,TCP,Static,192.0.2.2)",
    "IPv6(fe80::1,UDP,Static,fe80::2,64,fe80::ff)", "Uart(115200,8,N,1)", "UsbClass(1,2,3,4,5)",
    "UsbHID(1,2,3,4)", "UsbWwid(1,2,3,\"ab\")", "Unit(1)",
    "iSCSI(tgt,1,0x102,CRC32C,CRC32C,CHAP_UNI,TCP)", "Vlan(12)", "Dns(192.168.0.1,10.0.0.1)",
    "Uri(http://example.test/boot.efi)", "Bluetooth(001122334455)", "Wi-Fi(home)",
    "BluetoothLE(001122334455,1)",
    // Media and BBS.
    "MediaPath(0x6,0102)", "HD(1,MBR,0x10,0x22,0x100)", "CDROM(0,0x22,0x100)",
    "Media(E0C14753-F9BE-11D2-9A0C-0090273FC14D)", "FvFile(E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
    "Offset(0x200,0x3FF)", "RamDisk(0x100,0x1FF,1,E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
    "VirtualCD(0x100,0x1FF,1)", "BbsPath(0x2,0102)", "BBS(Floppy,boot,0)", "Sata(0,,0)",
    // A file path node without its terminator, and an end node that is too
    // long: the path is invalid. A header-only file path node is too.
    "MediaPath(4,0102)", "Path(0x7F,0xFF,01)", "Path(0x4,0x4)",
    // An end of the entire path adds nothing; an end of instance is a node.
    "Path(0x7F,0xFF)", "Path(0x7F,0x1)", "Path(4,4,0000)",
    // File path nodes.
    "Foo(1)", "pci(0x1,0x0)", " Pci(0x1,0x0)", "Pci (0x1,0x0)", "x(a)y(b)", "\\EFI\\BOOT",
    // Broken texts: unbalanced parentheses, text after ')'.
    "Pci(0x1,0x0)zz", "Pci(0x1", "a)b", "(", ")", "((a))", "Pci(0x2,0x1)(0x3,0x4)", ""};

const char *const kSeparators[] = {"/", "/", "/", ",", "//", ",,", "/,", ",/", "(", ")", ""};

class ConversionEquivalenceTest : public testing_env::PoolTest {};

EFI_DEVICE_PATH_PROTOCOL *AppendAndRelease(EFI_DEVICE_PATH_PROTOCOL *Path,
                                           EFI_DEVICE_PATH_PROTOCOL *Node) {
  EFI_DEVICE_PATH_PROTOCOL *NewPath = AppendDeviceNode(Path, Node);
  BootServices->FreePool(Path);
  if (Node != nullptr) BootServices->FreePool(Node);
  return NewPath;
}

bool IsSeparator(char16_t Char) {
  return Char == u'/' || Char == u',' || Char == u'(' || Char == u')';
}

// The node-by-node conversion: each node, and each end-of-instance node, is
// appended with AppendDeviceNode, which copies and checks the whole path;
// when it gives null the conversion gives null.
EFI_DEVICE_PATH_PROTOCOL *NodeByNode(const std::u16string &Text) {
  if (Text.empty()) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePath(nullptr, nullptr);
  size_t At = 0;
  while (Path != nullptr && At < Text.size()) {
    while (At < Text.size() && IsSeparator(Text[At]))
      At++;
    size_t Start = At;
    long Depth = 0;
    for (; At < Text.size(); At++) {
      if ((Text[At] == u',' || Text[At] == u'/') && Depth == 0) break;
      if (Text[At] == u'(') Depth++;
      if (Text[At] == u')') Depth--;
    }
    if (At == Text.size() && Depth != 0) break;
    bool ClosesInstance = At < Text.size() && Text[At] == u',';
    std::u16string NodeText = Text.substr(Start, At - Start);
    if (At < Text.size()) At++;
    Path = AppendAndRelease(Path, TextToDeviceNode(NodeText.c_str()));
    if (Path != nullptr && ClosesInstance) {
      EFI_DEVICE_PATH_PROTOCOL *End =
          NewDeviceNode(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4);
      Path = AppendAndRelease(Path, End);
    }
  }
  return Path;
}

std::u16string GeneratedText(std::mt19937 &Rng) {
  std::u16string Text;
  if (Rng() % 4 == 0) Text += U16(kSeparators[Rng() % std::size(kSeparators)]);
  size_t Pieces = Rng() % 12;
  for (size_t Index = 0; Index < Pieces; Index++) {
    if (Index != 0) Text += U16(kSeparators[Rng() % std::size(kSeparators)]);
    if (Rng() % 200 == 0) {
      // File path texts just within and just over the node length limit.
      Text += std::u16string(32764 + Rng() % 2, u'n');
    } else if (Rng() % 40 == 0) {
      Text += u"\u00E9\U0001D11E";
    } else {
      Text += U16(kPieces[Rng() % std::size(kPieces)]);
    }
  }
  if (Rng() % 4 == 0) Text += U16(kSeparators[Rng() % std::size(kSeparators)]);
  return Text;
}

// The whole path and its pool block size; empty for null.
Bytes TakePath(sim::Pool &Pool, EFI_DEVICE_PATH_PROTOCOL *Path, size_t *BlockSize) {
  if (Path == nullptr) return {};
  *BlockSize = 0;
  for (const sim::PoolBlock &Block : Pool.LiveBlocks()) {
    if (Block.Address == Path) *BlockSize = Block.Size;
  }
  Bytes Result = BytesOf(Path, DevicePathSize(Path));
  BootServices->FreePool(Path);
  return Result;
}

TEST_F(ConversionEquivalenceTest, GeneratedTextsConvertAsNodeByNode) {
  std::mt19937 Rng(20240611);
  size_t Nulls = 0, Instances = 0, Nodes = 0;
  for (int Round = 0; Round < 3000; Round++) {
    const std::u16string Text = GeneratedText(Rng);
    SCOPED_TRACE("round " + std::to_string(Round) + ": " +
                 (Text.size() > 300 ? std::to_string(Text.size()) + " characters"
                                    : std::string(Text.begin(), Text.end())));
    size_t ExpectedBlock = 0, GotBlock = 0;
    Bytes Expected = TakePath(Pool(), NodeByNode(Text), &ExpectedBlock);
    Bytes Got = TakePath(Pool(), TextToDevicePath(Text.c_str()), &GotBlock);
    ASSERT_EQ(Got, Expected);
    EXPECT_EQ(GotBlock, ExpectedBlock) << "the path's block is not of its own size";
    ASSERT_EQ(Pool().LiveCount(), 0u);
    if (Expected.empty()) Nulls++;
    for (size_t Offset = 0; Offset + 4 < Expected.size(); Nodes++) {
      Instances += Expected[Offset] == 0x7F && Expected[Offset + 1] == 0x01;
      Offset += Expected[Offset + 2] | Expected[Offset + 3] << 8;
    }
  }
  // The texts reached every outcome, not only the failing one.
  EXPECT_GT(Nulls, 100u);
  EXPECT_GT(Instances, 1000u);
  EXPECT_GT(Nodes, 5000u);
}

} // namespace
