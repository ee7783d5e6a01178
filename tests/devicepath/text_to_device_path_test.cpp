/*
 * Checks the conversion of text into device path nodes and whole paths, from the keyword table and
 * the parameter splitter upwards. A node text goes to the parser of the keyword before its
 * parenthesis or becomes a file path node; a path text is split into such node texts, and their
 * nodes are joined into one path. Results are compared with bytes put together by the small
 * builders at the top. Allocation failures, set by number in the shared pool, show that running
 * out of memory gives null and leaves nothing allocated.
 */
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"

namespace {

using testing_env::BytesOf;
using testing_env::HexBytes;
using testing_env::U16;
using Bytes = std::vector<uint8_t>;

// End closes a whole path (subtype 0xFF), Instance one of the alternatives inside it (subtype
// 0x01). Both are bare headers, so their length is 4.
const Bytes End = HexBytes("7F FF 04 00");
const Bytes Instance = HexBytes("7F 01 04 00");
const Bytes PciRoot0 = HexBytes("02 01 0C 00 D0 41 03 0A 00 00 00 00");

// The node stores the function before the device, the reverse of the text: Pci(0x8,0x1) ends in 01
// 08.
Bytes Pci(uint8_t Device, uint8_t Function) {
  return {0x01, 0x01, 0x06, 0x00, Function, Device};
}

// A media file path node named Name, CHAR16 units kept.
Bytes FileNode(const std::u16string &Name) {
  // The terminator counts too: Foo(1) has 6 units, which makes 4 + 2 * 7 = 18 bytes.
  size_t Length = 4 + 2 * (Name.size() + 1);
  Bytes Node = {0x04, 0x04, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  for (char16_t Unit : Name) {
    Node.push_back(static_cast<uint8_t>(Unit));
    Node.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  Node.push_back(0);
  Node.push_back(0);
  return Node;
}
Bytes FileNode(const std::string &Ascii) {
  return FileNode(U16(Ascii));
}

// Adds no end node of its own, so cases that expect a complete path list End last.
Bytes Join(std::initializer_list<Bytes> Nodes) {
  Bytes Path;
  for (const Bytes &Node : Nodes)
    Path.insert(Path.end(), Node.begin(), Node.end());
  return Path;
}

class TextToDevicePathTest : public testing_env::PoolTest {};

// The table and this list are walked in step, so a row added, removed or moved in the table has to
// be matched here. The null keyword of the closing row is what stops the walk.
TEST(NodeParserTableTest, HoldsTheKeywordsInTableOrderThenANullRow) {
  const char *const Keywords[] = {"Path",
                                  "HardwarePath",
                                  "Pci",
                                  "PcCard",
                                  "MemoryMapped",
                                  "VenHw",
                                  "Ctrl",
                                  "BMC",
                                  "AcpiPath",
                                  "Acpi",
                                  "PciRoot",
                                  "PcieRoot",
                                  "Floppy",
                                  "Keyboard",
                                  "Serial",
                                  "ParallelPort",
                                  "AcpiEx",
                                  "AcpiExp",
                                  "AcpiAdr",
                                  "Msg",
                                  "Ata",
                                  "Scsi",
                                  "Fibre",
                                  "FibreEx",
                                  "I1394",
                                  "USB",
                                  "I2O",
                                  "Infiniband",
                                  "VenMsg",
                                  "VenPcAnsi",
                                  "VenVt100",
                                  "VenVt100Plus",
                                  "VenUtf8",
                                  "UartFlowCtrl",
                                  "SAS",
                                  "SasEx",
                                  "NVMe",
                                  "UFS",
                                  "SD",
                                  "eMMC",
                                  "DebugPort",
                                  "MAC",
                                  "IPv4",
                                  "IPv6",
                                  "Uart",
                                  "UsbClass",
                                  "UsbAudio",
                                  "UsbCDCControl",
                                  "UsbHID",
                                  "UsbImage",
                                  "UsbPrinter",
                                  "UsbMassStorage",
                                  "UsbHub",
                                  "UsbCDCData",
                                  "UsbSmartCard",
                                  "UsbVideo",
                                  "UsbDiagnostic",
                                  "UsbWireless",
                                  "UsbDeviceFirmwareUpdate",
                                  "UsbIrdaBridge",
                                  "UsbTestAndMeasurement",
                                  "UsbWwid",
                                  "Unit",
                                  "iSCSI",
                                  "Vlan",
                                  "Dns",
                                  "Uri",
                                  "Bluetooth",
                                  "Wi-Fi",
                                  "BluetoothLE",
                                  "MediaPath",
                                  "HD",
                                  "CDROM",
                                  "VenMedia",
                                  "Media",
                                  "Fv",
                                  "FvFile",
                                  "Offset",
                                  "RamDisk",
                                  "VirtualDisk",
                                  "VirtualCD",
                                  "PersistentVirtualDisk",
                                  "PersistentVirtualCD",
                                  "BbsPath",
                                  "BBS",
                                  "Sata"};
  size_t Row = 0;
  for (; mNodeParserTable[Row].Keyword != nullptr; Row++) {
    SCOPED_TRACE(Row);
    // Ends the test when the table is the longer one, before Keywords is read past its end; the
    // count after the loop catches a shorter table.
    ASSERT_LT(Row, std::size(Keywords));
    EXPECT_EQ(std::u16string(mNodeParserTable[Row].Keyword), U16(Keywords[Row]));
    EXPECT_NE(mNodeParserTable[Row].Parser, nullptr);
  }
  EXPECT_EQ(Row, std::size(Keywords));
  EXPECT_EQ(mNodeParserTable[Row].Parser, nullptr);
}

TEST(NextParamTest, SplitsAtCommasInPlace) {
  struct Case {
    std::string Text;
    std::vector<std::string> Params; // then empty strings for ever
  };
  // A comma separates even inside parentheses, and blanks are kept, so the last text gives two
  // parameters. A lone comma stands between two empty ones.
  const Case Cases[] = {
      {"a,,b", {"a", "", "b"}}, {"", {}},          {"a", {"a"}},
      {",", {"", ""}},          {"a,", {"a", ""}}, {" x (y,z) ", {" x (y", "z) "}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    std::u16string Text = U16(C.Text);
    CHAR16 *Cursor = &Text[0];
    for (const std::string &Expected : C.Params) {
      EXPECT_EQ(std::u16string(NextParam(&Cursor)), U16(Expected));
    }
    // The cursor now stands on the text's terminator. Further calls return that same empty string
    // without moving, so a parser may ask for more parameters than the text has and reads them as
    // empty.
    CHAR16 *UsedUp = Cursor;
    for (int Call = 0; Call < 2; Call++) {
      CHAR16 *Param = NextParam(&Cursor);
      EXPECT_EQ(*Param, 0);
      EXPECT_EQ(Param, UsedUp);
      EXPECT_EQ(Cursor, UsedUp) << "the cursor moved past the end";
    }
    EXPECT_EQ(UsedUp, Text.data() + Text.size());
  }
}

TEST_F(TextToDevicePathTest, FilePathNodeHoldsTheWholeText) {
  // No keyword lookup and no splitting happens here: slashes and lone parentheses stay in the
  // name. The last name is three units, one and a surrogate pair, so its node has 4 + 2 * 4 = 12
  // bytes.
  const std::u16string Names[] = {u"Foo(1)", u"", u"a)b/Pci(0x1", u"\u00E9\U0001D11E"};
  for (const std::u16string &Name : Names) {
    SCOPED_TRACE(std::string(Name.begin(), Name.end()));
    EFI_DEVICE_PATH_PROTOCOL *Node = FilePathNodeFromText(Name.c_str());
    ASSERT_NE(Node, nullptr);
    EXPECT_EQ(BytesOf(Node, NodeLength(Node)), FileNode(Name));
    BootServices->FreePool(Node);
  }
  EXPECT_EQ(FileNode("Foo(1)").size(), 18u);
}

TEST_F(TextToDevicePathTest, FilePathNodeLengthLimit) {
  struct Case {
    size_t Count;
    bool Fits;
  };
  // 32764 characters and the terminator take 4 + 2 * 32765 = 65534 bytes, the largest even length
  // in 16 bits. One more character makes 65536, which would wrap to 0.
  for (const Case &C : {Case{32764, true}, Case{32765, false}, Case{100000, false}}) {
    SCOPED_TRACE(C.Count);
    std::u16string Name(C.Count, u'x');
    uint64_t Before = Pool().Allocations();
    EFI_DEVICE_PATH_PROTOCOL *Node = FilePathNodeFromText(Name.c_str());
    ASSERT_EQ(Node != nullptr, C.Fits);
    if (Node == nullptr) {
      EXPECT_EQ(Pool().Allocations(), Before) << "no node, so nothing to allocate";
      continue;
    }
    EXPECT_EQ(NodeLength(Node), 65534);
    EXPECT_EQ(BytesOf(Node, NodeLength(Node)), FileNode(Name));
    BootServices->FreePool(Node);
  }
}

TEST_F(TextToDevicePathTest, FilePathNodeNullTextOrNoPool) {
  EXPECT_EQ(FilePathNodeFromText(nullptr), nullptr);
  Pool().FailAllocation(Pool().Allocations() + 1);
  EXPECT_EQ(FilePathNodeFromText(u"Foo"), nullptr);
}

TEST_F(TextToDevicePathTest, TextToDeviceNodeDispatchesOnKeywordAndParenthesis) {
  struct Case {
    std::string Text;
    Bytes Expected; // empty for no node
  };
  // A keyword counts when it starts the text, matches exactly, and has a parenthesis opened right
  // after it and closed later; other text becomes a file name as a whole. In "Pci(0x1,(0x2),0x3)"
  // the parameters end at the first ')', and the second one, "(0x2", reads as the number 0.
  const Case Cases[] = {
      {"", {}},
      {"Pci(0x1,0x0)", Pci(1, 0)},
      {"PciRoot(0x0)", PciRoot0},
      // Text after the first ')' is ignored; parentheses do not nest.
      {"Pci(0x1,0x0)zz", Pci(1, 0)},
      {"Pci(0x2,0x1)(0x3,0x4)", Pci(2, 1)},
      {"Pci(0x1,(0x2),0x3)", Pci(1, 0)},
      {"Foo(1)", FileNode("Foo(1)")},
      {"pci(0x1,0x0)", FileNode("pci(0x1,0x0)")},
      {" Pci(0x1,0x0)", FileNode(" Pci(0x1,0x0)")},
      {"Pci (0x1,0x0)", FileNode("Pci (0x1,0x0)")},
      {"Pci(0x1,0x0", FileNode("Pci(0x1,0x0")},
      {"Pci", FileNode("Pci")},
      {"PciX(1)", FileNode("PciX(1)")},
      {"(1)", FileNode("(1)")},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    std::u16string Text = U16(C.Text);
    const std::u16string Original = Text;
    EXPECT_EQ(testing_env::ConvertNode(Text), C.Expected);
    // Parameters are cut apart in place, which has to happen in a copy: the caller's text stays as
    // it was.
    EXPECT_EQ(Text, Original);
  }
  EXPECT_EQ(TextToDeviceNode(nullptr), nullptr);
}

// The copy of the text, the parser's node, and what a parser allocates
// besides (each further AcpiAdr value grows its node): whichever fails, there
// is no node, never a file path node of the text, and no pool is left.
TEST_F(TextToDevicePathTest, TextToDeviceNodeGivesNullWheneverAnAllocationFails) {
  struct Case {
    std::string Text;
    uint64_t Allocations;
  };
  // Pci takes the copy and its node. AcpiAdr takes the copy, a node for its first value and one
  // growth for each of the other two, 4 in all, while the two Dns addresses share a node allocated
  // once at full size.
  const Case Cases[] = {
      {"Pci(0x1,0x0)", 2},
      {"Foo(1)", 2},
      {"AcpiAdr(0x1,0x2,0x3)", 4},
      {"Dns(1.2.3.4,5.6.7.8)", 2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    const std::u16string Text = U16(C.Text);
    uint64_t Start = Pool().Allocations();
    // A run without failures comes first, to prove that the text converts and to pin the number of
    // allocations that the loop then fails in turn.
    Bytes Full = testing_env::ConvertNode(Text);
    ASSERT_FALSE(Full.empty());
    EXPECT_EQ(Pool().Allocations() - Start, C.Allocations);
    for (uint64_t Failing = 1; Failing <= C.Allocations; Failing++) {
      SCOPED_TRACE("allocation " + std::to_string(Failing));
      uint64_t FailedBefore = Pool().FailedAllocations();
      Pool().FailAllocation(Pool().Allocations() + Failing);
      EXPECT_EQ(TextToDeviceNode(Text.c_str()), nullptr);
      // Switches the failure off before the next round. The failure count must have gone up by
      // exactly one, which proves that the chosen allocation was reached.
      Pool().FailAllocation(0);
      EXPECT_EQ(Pool().FailedAllocations(), FailedBefore + 1);
      EXPECT_EQ(Pool().LiveCount(), 0u) << "pool leaked";
    }
  }
}

// A null result is not the empty path: empty text gives null, but "//" gives a lone End node.
struct PathCase {
  std::u16string Text;
  Bytes Expected; // empty for a null result
};

TEST_F(TextToDevicePathTest, SplitsIntoNodesAndInstances) {
  // Separators split at depth zero alone: '/' ends a node, ',' ends the node and its instance.
  // Separators and parentheses in front of a node are skipped, which is why "a,,b" has one
  // Instance. In "a)b/Pci(0x1,0x0)" the ')' takes the depth to -1, so '/' does not split; the '('
  // brings it back to 0, so the comma does, and the remaining "0x0)" is unbalanced and stops the
  // conversion.
  const PathCase Cases[] = {
      {u"", {}},
      {u"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", Join({PciRoot0, Pci(8, 1), Pci(0, 3), End})},
      {u"Foo(1)", Join({FileNode("Foo(1)"), End})},
      {u"a/b", Join({FileNode("a"), FileNode("b"), End})},
      // Separators only: the empty path.
      {u"//", End},
      {u",,(())/", End},
      // A trailing '/' adds nothing; a trailing ',' closes the instance.
      {u"Pci(0x1,0x0)/", Join({Pci(1, 0), End})},
      {u"a,", Join({FileNode("a"), Instance, End})},
      {u"Pci(0x1,0x0),Pci(0x2,0x0)", Join({Pci(1, 0), Instance, Pci(2, 0), End})},
      // The ',' after a '/' is skipped: no end of instance.
      {u"Pci(0x1,0x0)/,Pci(0x2,0x0)", Join({Pci(1, 0), Pci(2, 0), End})},
      {u"a,,b", Join({FileNode("a"), Instance, FileNode("b"), End})},
      {u"x(1,2)/y", Join({FileNode("x(1,2)"), FileNode("y"), End})},
      // Unbalanced parentheses stop the conversion before that node.
      {u"Pci(0x1,0x0", End},
      {u"PciRoot(0x0)/Pci(0x8,0x1", Join({PciRoot0, End})},
      {u"a)/b", End},
      {u"((a))", End},
      // The depth is signed: ')' first takes it below zero.
      {u"a)b/Pci(0x1,0x0)", Join({FileNode("a)b/Pci(0x1"), Instance, End})},
      {u"Foo(1)/,a)b/Pci(0x1,0x0)",
       Join({FileNode("Foo(1)"), FileNode("a)b/Pci(0x1"), Instance, End})},
      // Blanks belong to the node text.
      {u" a /b c", Join({FileNode(" a "), FileNode("b c"), End})},
      {u"Pci(0x1,0x0)zz/b", Join({Pci(1, 0), FileNode("b"), End})},
      {u"x(a)y(b)/c", Join({FileNode("x(a)y(b)"), FileNode("c"), End})},
      {u"\u00E9/\U0001D11E", Join({FileNode(u"\u00E9"), FileNode(u"\U0001D11E"), End})},
      // Alone before its own end node, an end of the entire path is a whole
      // path: appending it adds nothing. An end of instance is a node.
      {u"a/Path(0x7F,0xFF)/b", Join({FileNode("a"), FileNode("b"), End})},
      {u"a/Path(0x7F,0x1)/b", Join({FileNode("a"), Instance, FileNode("b"), End})},
  };
  for (const PathCase &C : Cases) {
    SCOPED_TRACE(std::string(C.Text.begin(), C.Text.end()));
    const std::u16string Original = C.Text;
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(C.Text.c_str());
    ASSERT_EQ(Path == nullptr, C.Expected.empty());
    if (Path != nullptr) {
      // The path must be a pool block of its own, since the caller frees it; its size includes the
      // end node.
      EXPECT_TRUE(Pool().IsLive(Path));
      EXPECT_EQ(BytesOf(Path, DevicePathSize(Path)), C.Expected);
      BootServices->FreePool(Path);
    }
    EXPECT_EQ(C.Text, Original);
  }
  EXPECT_EQ(TextToDevicePath(nullptr), nullptr);
}

TEST_F(TextToDevicePathTest, OverlongFilePathTextIsSkipped) {
  const std::u16string Longest(32764, u'x');
  const std::u16string TooLong(32765, u'y');
  // 32765 characters get no node, but the conversion goes on. The comma after the skipped name
  // still closes the instance of "a", and a text with nothing else in it gives the empty path, not
  // null.
  const PathCase Cases[] = {
      {u"a/" + Longest + u"/b", Join({FileNode("a"), FileNode(Longest), FileNode("b"), End})},
      {u"a/" + TooLong + u"/b", Join({FileNode("a"), FileNode("b"), End})},
      {u"a/" + TooLong + u",b", Join({FileNode("a"), Instance, FileNode("b"), End})},
      {TooLong, End},
  };
  for (const PathCase &C : Cases) {
    SCOPED_TRACE(C.Text.size());
    EXPECT_EQ(testing_env::ConvertPath(C.Text), C.Expected);
  }
}

// A node that makes the path invalid fails the whole conversion: the nodes
// before it are not silently dropped.
TEST_F(TextToDevicePathTest, InvalidNodeGivesNullNotAPartialPath) {
  // MediaPath(4,0102) makes a file path node with the data bytes 01 02, so its one character is
  // 0x0201 and not the terminating zero. It stands alone, in the middle, between instances and
  // last, because valid neighbours must not hide the failure.
  const char *const Texts[] = {"MediaPath(4,0102)", "a/MediaPath(4,0102)/b",
                               "a,MediaPath(4,0102),b", "PciRoot(0x0)/MediaPath(4,0102)",
                               // An end node of 5 bytes; a file path node that is only a header.
                               "a/Path(0x7F,0xFF,01)", "a/Path(0x4,0x4)/b"};
  for (const char *Text : Texts) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(TextToDevicePath(U16(Text).c_str()), nullptr);
  }
}

// A path long enough for its buffer to grow several times.
std::string GrowingPathText() {
  // A round adds a 6-byte Pci node and a name node of 4 + 2 * 201 = 406 bytes, so twenty rounds
  // take 8240 bytes. Each fifth name ends in a comma, the last one included, which adds four
  // end-of-instance nodes.
  const std::string Name(200, 'n');
  std::string Text;
  for (int Index = 0; Index < 20; Index++)
    Text += "Pci(0x1,0x2)/" + Name + (Index % 5 == 4 ? "," : "/");
  return Text;
}

// Texts whose nodes come from every keyword family, file paths, instances,
// a generic node and parsers that allocate more than their node: with any
// one allocation of the conversion failing, whichever it is, the result is
// null and no pool is left; never a path short of a node or with a file path
// node in place of one.
TEST_F(TextToDevicePathTest, EveryAllocationFailureGivesNull) {
  const std::string Texts[] = {
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
      "HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI",
      "Acpi(PNP0A03,0)/AcpiAdr(0x1,0x2,0x3)/AcpiEx(PNP0A08,PNP0A03,0x0,abc,def,ghi)/"
      "Ctrl(0x1)/VenHw(0FC63DAF-8483-4772-8E79-3D69D8477DE4,0102)/MemoryMapped(0xB,0x1000,0x1FFF)",
      "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/UsbClass(0x1,0x2,0x3,0x4,0x5)/"
      "MAC(001B21ABCDEF,0x1)/IPv4(192.168.1.20,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)/"
      "Uri(http://a/b)/Dns(1.2.3.4,5.6.7.8)",
      "Scsi(0x1,0x2)/NVMe(0x1,00-11-22-33-44-55-66-77)/Uart(115200,8,N,1)/"
      "VenMsg(0FC63DAF-8483-4772-8E79-3D69D8477DE4)/Vlan(12)/"
      "IPv6(FE80::1,UDP,StatefulAutoConfigure,FE80::2,64,::)",
      "CDROM(0x1,0x10,0x20)/VenMedia(0FC63DAF-8483-4772-8E79-3D69D8477DE4,AB)/"
      "Fv(0FC63DAF-8483-4772-8E79-3D69D8477DE4)/FvFile(0FC63DAF-8483-4772-8E79-3D69D8477DE4)/"
      "Offset(0x10,0x20)/BBS(HD,boot,0x0)",
      "Pci(0x1,0x0),a/b,,Path(0x20,0x1,0102),MediaPath(0x8,00)",
      GrowingPathText(),
  };
  for (const std::string &Ascii : Texts) {
    SCOPED_TRACE(Ascii.substr(0, 60));
    const std::u16string Text = U16(Ascii);
    // The undisturbed first conversion supplies both the expected bytes and the number of
    // allocations to fail, so a changed text or parser needs no count updated here.
    uint64_t Start = Pool().Allocations();
    Bytes Full = testing_env::ConvertPath(Text);
    uint64_t Count = Pool().Allocations() - Start;
    ASSERT_FALSE(Full.empty());
    // The round past the last allocation sets a failure that is not reached, and the conversion
    // must then give the full path again.
    for (uint64_t Failing = 1; Failing <= Count + 1; Failing++) {
      SCOPED_TRACE("allocation " + std::to_string(Failing) + " of " + std::to_string(Count));
      uint64_t FailedBefore = Pool().FailedAllocations();
      Pool().FailAllocation(Pool().Allocations() + Failing);
      EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
      // In that last round the failure is still waiting; left on, it could hit the conversion of
      // the next text.
      Pool().FailAllocation(0);
      bool Hit = Pool().FailedAllocations() == FailedBefore + 1;
      EXPECT_EQ(Hit, Failing <= Count) << "the allocations of a conversion are the same each time";
      Bytes Got;
      // Got stays empty for null, so one comparison covers both outcomes. The path is freed before
      // the pool is counted, so a block still live was left by the conversion.
      if (Path != nullptr) {
        Got = BytesOf(Path, DevicePathSize(Path));
        BootServices->FreePool(Path);
      }
      EXPECT_EQ(Got, Hit ? Bytes() : Full);
      EXPECT_EQ(Pool().LiveCount(), 0u) << "pool leaked";
    }
  }
}

TEST_F(TextToDevicePathTest, FailureOfPathStartGivesNull) {
  // The path buffer, then the working copy of the text.
  for (uint64_t Failing = 1; Failing <= 2; Failing++) {
    SCOPED_TRACE(Failing);
    Pool().FailAllocation(Pool().Allocations() + Failing);
    EXPECT_EQ(TextToDevicePath(u"a/b"), nullptr);
  }
}

} // namespace
