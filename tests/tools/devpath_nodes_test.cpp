// The tool's check for nodes the converter drops, on the library's own
// splitter and node conversion.
#include "tools/devpath_nodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "sim/pool.h"
#include "tests/testing/tool_run.h"
#include "tools/text_format.h"

namespace {

std::u16string Repeat(const std::u16string &Piece, size_t Count, const std::u16string &Glue) {
  std::u16string Text;
  for (size_t I = 0; I < Count; I++)
    Text += (I ? Glue : u"") + Piece;
  return Text;
}

// A space follows each entry, the last one too, so expected strings such as "2:Dns " must end in a
// space. An empty list gives an empty string.
std::string Describe(const std::vector<devpath::LostNode> &Lost) {
  std::string Text;
  for (const devpath::LostNode &Node : Lost)
    Text += std::to_string(Node.Position) + ":" + Node.Keyword + " ";
  return Text;
}

TEST(DevpathLostNodes, NamesEachDroppedNodeByPositionAndKeyword) {
  // 4,096 addresses need 65,541 bytes; 4,000 fit.
  const std::u16string TooManyDns = u"Dns(" + Repeat(u"1.2.3.4", 4096, u",") + u")";
  const std::u16string ManyDns = u"Dns(" + Repeat(u"1.2.3.4", 4000, u",") + u")";
  // At two bytes a character this name takes 80,000 bytes, more than the 65,535 that a 16-bit
  // length can state.
  const std::u16string LongName(40000, u'f');
  // Two hex digits make one byte, so 131,100 digits are 65,550 bytes of data, over the 16-bit
  // limit even before the node's header is added.
  const std::u16string LongVendorData =
      u"VenHw(0FC63DAF-8483-4772-8E79-3D69D8477DE4," + std::u16string(131100, u'A') + u")";
  struct Case {
    // In the row that runs across instances, Pci is node 1, the Dns list after the comma is node 2
    // and the long name is node 3: a comma does not restart the count. A file path node has no
    // keyword and is listed as "file path".
    const char *Name;
    std::u16string Text;
    std::string Lost; // "position:keyword ..."
  } Cases[] = {
      {"nothing lost", u"PciRoot(0x0)/Pci(0x1F,0x2)/" + ManyDns, ""},
      {"Dns too long", u"PciRoot(0x0)/" + TooManyDns + u"/Pci(0x1,0x0)", "2:Dns "},
      {"vendor data too long", LongVendorData, "1:VenHw "},
      {"file path too long", u"Pci(0x1,0x0)/" + LongName, "2:file path "},
      {"positions run across instances", u"Pci(0x1,0x0)," + TooManyDns + u"/" + LongName,
       "2:Dns 3:file path "},
      {"unbalanced text ends the split", u"Pci(0x1,0x0)/" + TooManyDns + u"/Pci(0x2", "2:Dns "},
      {"empty text", u"", ""},
  };
  // One pool serves all rows, so a block leaked by one row would also fail the count in the rows
  // after it.
  sim::ScopedPoolServices Services;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Describe(devpath::LostNodes(C.Text)), C.Lost);
    EXPECT_EQ(Services.Pool().LiveCount(), 0u);
  }
}

// A node whose conversion has an allocation fail gives no node (and the
// library no path): for each failing allocation the check names the node it
// hit.
TEST(DevpathLostNodes, AnAllocationFailureNamesTheNodeItHit) {
  const std::u16string Text = u"PciRoot(0x0)/Pci(0x1F,0x2)/Uri(http://a)";
  // The order matches the nodes in Text, so that Position, which starts at one, finds its keyword
  // at Position - 1.
  const char *const Keywords[] = {"PciRoot", "Pci", "Uri"};
  size_t Hits = 0;
  // Each pass fails one later allocation in a fresh pool. Once Failing passes the number of
  // allocations that the check makes, nothing fails and the list has to be empty.
  for (uint64_t Failing = 1; Failing <= 12; Failing++) {
    SCOPED_TRACE(Failing);
    sim::ScopedPoolServices Services;
    Services.Pool().FailAllocation(Failing);
    const std::vector<devpath::LostNode> Lost = devpath::LostNodes(Text);
    // A single failure may cost one node at most. These checks stop the test before an index
    // outside Keywords is used.
    ASSERT_LE(Lost.size(), 1u);
    if (!Lost.empty()) {
      ASSERT_GE(Lost[0].Position, 1u);
      ASSERT_LE(Lost[0].Position, 3u);
      EXPECT_EQ(Lost[0].Keyword, Keywords[Lost[0].Position - 1]);
      Hits++;
    }
    // The comparison works both ways: a failure without a lost node is wrong, and so is a lost
    // node without a failure.
    EXPECT_EQ(Lost.empty(), Services.Pool().FailedAllocations() == 0)
        << "a failed allocation always loses its node";
    EXPECT_EQ(Services.Pool().LiveCount(), 0u);
  }
  // Without this count the loop would also pass if no failure ever cost a node.
  EXPECT_GE(Hits, 3u) << "each node's allocations were reached";
}

// The quick check must see every path that lost a node and pass every path
// that is whole; the texts hold keywords, instances and real file paths.
TEST(DevpathLostNodes, TheQuickCheckSeesEveryPathThatLostANode) {
  const std::u16string TooManyDns = u"Dns(" + Repeat(u"1.2.3.4", 4096, u",") + u")";
  const std::u16string LongVendorData =
      u"VenHw(0FC63DAF-8483-4772-8E79-3D69D8477DE4," + std::u16string(131100, u'A') + u")";
  struct Case {
    std::u16string Text;
    bool Lost;
  } Cases[] = {
      {u"PciRoot(0x0)/Pci(0x1F,0x2)/Uri(http://a)", false},
      {u"PciRoot(0x0)/Pci(0x1,0x0),Pci(0x2,0x0)/\\EFI\\BOOT(1)\\X.EFI", false},
      {u"Pci(0x1,0x0)/MAC(001122334455,0x1)/IPv4(192.168.0.2)/VenHw(0FC63DAF-8483-4772-8E79-"
       u"3D69D8477DE4,00)",
       false},
      {u"PciRoot(0x0)/" + TooManyDns + u"/Pci(0x1,0x0)", true},
      {u"Pci(0x1,0x0)," + LongVendorData, true},
      {u"Pci(0x1,0x0)/" + std::u16string(40000, u'f'), true},
  };
  for (const Case &C : Cases) {
    // The label is cut to 60 units because some rows run to many thousands of characters.
    SCOPED_TRACE(devpath::Utf16ToUtf8(C.Text.substr(0, 60)));
    sim::ScopedPoolServices Services;
    // Even the rows that lose a node must give a path here, one that lacks the node. That is why a
    // null check on the result cannot replace the checks below.
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(C.Text.c_str());
    ASSERT_NE(Path, nullptr);
    // The quick check judges the finished path against its text, while LostNodes gets the text
    // alone. Both must agree with the row.
    EXPECT_EQ(devpath::MayHaveLostNodes(C.Text, Path), C.Lost);
    EXPECT_EQ(!devpath::LostNodes(C.Text).empty(), C.Lost);
    // The path has to be freed while Services is still in scope, as its memory came from that
    // pool.
    BootServices->FreePool(Path);
  }
}

// The tool gives no path for such a text: a message naming the node, exit 1,
// and on standard input an empty line in its place.
TEST(DevpathLostNodes, TheToolSaysWhichNodeGaveNoNodeAndPrintsNoPath) {
  std::string Dns = "Dns(";
  for (int I = 0; I < 4096; I++)
    Dns += I ? ",1.2.3.4" : "1.2.3.4";
  Dns += ")";
  const std::string Input = ::testing::TempDir() + "devpath_lost_nodes.txt";
  // The bad line stands between two good ones, to show that the tool goes on after it and keeps
  // the order.
  std::ofstream(Input) << "Pci(0x1,0x0)\nPciRoot(0x0)/" << Dns << "\nPci(0x2,0x0)\n";
  const std::string Devpath = testing_tools::Tool("devpath");

  const testing_tools::ToolRun Argument =
      testing_tools::RunShell(Devpath + " 'PciRoot(0x0)/" + Dns + "'");
  EXPECT_EQ(Argument.Exit, 1);
  EXPECT_TRUE(Argument.Out.empty()) << "no path that lacks the node";
  EXPECT_EQ(testing_tools::LineCount(Argument.Err), 1u);
  EXPECT_NE(Argument.Err.find(": node 2 (Dns) gives no node: too long for a node's 16-bit length"),
            std::string::npos)
      << Argument.Err.substr(Argument.Err.size() - 100);

  // The same text as a line of input: the failure must still give exit status 1 although two of
  // the three lines convert.
  const testing_tools::ToolRun Lines = testing_tools::RunShell(Devpath + " <" + Input);
  EXPECT_EQ(Lines.Exit, 1);
  EXPECT_EQ(Lines.Out, "01 01 06 00 00 01 7F FF 04 00\n\n01 01 06 00 00 02 7F FF 04 00\n");
  // A result of 0 from rfind with start 0 means that the message begins with this prefix.
  EXPECT_EQ(Lines.Err.rfind("devpath: line 2 ", 0), 0u);
  EXPECT_NE(Lines.Err.find("node 2 (Dns)"), std::string::npos);
}

} // namespace
