// The devpath tool, run as a built binary.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "tests/testing/pool_environment.h"
#include "tests/testing/tool_run.h"

namespace {

using testing_env::BytesOf;
using Bytes = std::vector<uint8_t>;

// Status is the exit status, or -1 when the command could not be started or did not exit normally.
// Out and Err hold raw bytes, which may include zero bytes.
struct ToolRun {
  int Status;
  std::string Out;
  std::string Err;
};

// Within single quotes the shell takes everything literally except the quote itself. For that one
// the text closes the quotes, adds an escaped quote and opens them again, so a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text)
    Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// Creates a file of a unique name and returns that name; the caller has to remove the file. An
// empty Contents still leaves an empty file, which Devpath uses to collect standard error.
std::string TempFile(const std::string &Contents) {
  std::string Name = ::testing::TempDir() + "devpath_test_XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs the string's own buffer.
  int Descriptor = mkstemp(&Name[0]);
  EXPECT_GE(Descriptor, 0);
  if (Descriptor >= 0) close(Descriptor);
  // The stream is a temporary that ends with this statement, so the contents are flushed and the
  // file is closed before the name is returned.
  std::ofstream(Name, std::ios::binary) << Contents;
  return Name;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// a failure.
std::string ReadFile(const std::string &Name) {
  std::ifstream File(Name, std::ios::binary);
  std::ostringstream Contents;
  Contents << File.rdbuf();
  return Contents.str();
}

// Runs devpath with Args; Input, when given, is its standard input.
ToolRun Devpath(const std::vector<std::string> &Args, const std::string *Input = nullptr) {
  // popen hands back only standard output, so standard error goes through a file of its own.
  std::string ErrName = TempFile("");
  // Without Input the tool reads /dev/null and meets the end at once, so a run that falls back to
  // standard input cannot hang.
  std::string InName = Input != nullptr ? TempFile(*Input) : std::string("/dev/null");
  std::string Command = ShellQuote(testing_tools::Tool("devpath"));
  for (const std::string &Arg : Args)
    Command += " " + ShellQuote(Arg);
  Command += " <" + ShellQuote(InName) + " 2>" + ShellQuote(ErrName);
  ToolRun Result{-1, "", ""};
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    ADD_FAILURE() << "popen failed: " << Command;
    return Result;
  }
  char Buffer[4096];
  size_t Got;
  // Appending by count keeps zero bytes, which the binary modes write; a C string append would
  // stop at the first one.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Result.Out.append(Buffer, Got);
  // pclose waits for the command to end, so it has to come before the error file is read.
  int Status = pclose(Pipe);
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Result.Err = ReadFile(ErrName);
  std::remove(ErrName.c_str());
  // Only a file made above may be removed: without Input the name is /dev/null.
  if (Input != nullptr) std::remove(InName.c_str());
  return Result;
}

// Lets a test pass a string, even a temporary one, as standard input. The address stays valid
// because the temporary lives until the call has returned.
ToolRun Devpath(const std::vector<std::string> &Args, const std::string &Input) {
  return Devpath(Args, &Input);
}

// getline drops the line breaks. A final break adds no entry, so "a\n" gives one line and "a\n\n"
// gives two, the second empty; a last line without a break still counts.
std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Result;
  std::istringstream Stream(Text);
  for (std::string Line; std::getline(Stream, Line);)
    Result.push_back(Line);
  return Result;
}

// Writes the tool's own hex form: upper case, one space between bytes and none at the end. The
// high four bits come first, so 0x1F gives 1F.
std::string HexLine(const Bytes &Data) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (uint8_t Byte : Data) {
    if (!Text.empty()) Text += ' ';
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0xF];
  }
  return Text;
}

// The library's own result for Text, as the tool should print it.
class DevpathTest : public testing_env::PoolTest {
protected:
  // Converts Text inside the test process and frees the path again through the pool. A text that
  // gives no path yields an empty string, which equals the empty line the tool prints for it on
  // standard input.
  std::string Expected(const std::u16string &Text) {
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
    if (Path == nullptr) return "";
    Bytes Data = BytesOf(Path, DevicePathSize(Path));
    BootServices->FreePool(Path);
    return HexLine(Data);
  }
};

TEST(DevpathToolTest, NodesModeShowsEachNodeWithEndNodesNamed) {
  // The stray parenthesis after a upsets the split: the next slash stays inside the node and the
  // comma within Pci(...) ends the instance. The rest of the text gives no node.
  ToolRun R = Devpath({"--nodes", "Foo(1)/,a)b/Pci(0x1,0x0)"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "devpath: warning: text \"Foo(1)/,a)b/Pci(0x1,0x0)\": node 1 \"Foo(1)\" names "
                   "no keyword and becomes a file path node of that text\n");
  // The second node holds the 11 characters a)b/Pci(0x1 and a terminator, two bytes each, after a
  // 4-byte header: 4 + 24 = 28, or 0x1C. The comma straight after the first slash adds no
  // end-of-instance node.
  const std::vector<std::string> Want = {
      "type 0x04 subtype 0x04 length 18: 04 04 12 00 46 00 6F 00 6F 00 28 00 31 00 29 00 00 00",
      "type 0x04 subtype 0x04 length 28: 04 04 1C 00 61 00 29 00 62 00 2F 00 50 00 63 00 69 00 "
      "28 00 30 00 78 00 31 00 00 00",
      "type 0x7F subtype 0x01 length 4 (end of instance): 7F 01 04 00",
      "type 0x7F subtype 0xFF length 4 (end of path): 7F FF 04 00",
  };
  EXPECT_EQ(Lines(R.Out), Want);
}

// A boot path as firmware engineers write them: hardware, messaging, media
// and a file path, each node its own keyword's.
TEST(DevpathToolTest, NodesModeConvertsAMixedBootPath) {
  ToolRun R = Devpath({"--nodes", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
                                  "HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/"
                                  "\\EFI\\BOOT\\BOOTX64.EFI"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  // Numbers are stored low byte first, so length 42 reads 2A 00 and the start 0x800 reads 00 08 00
  // and so on. Pci stores the function before the device, hence 02 1F. The first three GUID fields
  // are swapped (0FC63DAF gives AF 3D C6 0F), while its last eight bytes keep the order of the
  // text.
  const std::vector<std::string> Want = {
      "type 0x02 subtype 0x01 length 12: 02 01 0C 00 D0 41 03 0A 00 00 00 00",
      "type 0x01 subtype 0x01 length 6: 01 01 06 00 02 1F",
      "type 0x03 subtype 0x12 length 10: 03 12 0A 00 00 00 FF FF 00 00",
      "type 0x04 subtype 0x01 length 42: 04 01 2A 00 01 00 00 00 00 08 00 00 00 00 00 00 00 00 10 "
      "00 00 00 00 00 AF 3D C6 0F 83 84 72 47 8E 79 3D 69 D8 47 7D E4 02 02",
      "type 0x04 subtype 0x04 length 48: 04 04 30 00 5C 00 45 00 46 00 49 00 5C 00 42 00 4F 00 4F "
      "00 54 00 5C 00 42 00 4F 00 4F 00 54 00 58 00 36 00 34 00 2E 00 45 00 46 00 49 00 00 00",
      "type 0x7F subtype 0xFF length 4 (end of path): 7F FF 04 00",
  };
  EXPECT_EQ(Lines(R.Out), Want);
}

TEST_F(DevpathTest, HexModePrintsOneLinePerText) {
  // Besides a plain path the list has two instances, a text of slashes alone and one with an open
  // parenthesis. All four must convert, each to its own line.
  const std::vector<std::string> Texts = {"PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", "a,b", "//",
                                          "Pci(0x1,0x0"};
  ToolRun R = Devpath(Texts);
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::vector<std::string> Want;
  for (const std::string &Text : Texts)
    Want.push_back(Expected(testing_env::U16(Text)));
  EXPECT_EQ(Lines(R.Out), Want);
  // A fixed line backs up the comparison above, which takes its expected bytes from the library
  // and so could not notice a change in the conversion itself.
  EXPECT_EQ(Lines(R.Out)[0], "02 01 0C 00 D0 41 03 0A 00 00 00 00 01 01 06 00 01 08 01 01 06 00 "
                             "03 00 7F FF 04 00");
}

TEST(DevpathToolTest, TextWithNoPathFailsWithAMessage) {
  // Out lists the lines for the texts that convert, and Messages counts the failures. Among
  // arguments a failed text leaves no empty line, unlike on standard input.
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Out;
    size_t Messages;
  };
  // An empty text fails, while "//" succeeds with a bare end node. In the row with Foo, two lines
  // and one message are therefore expected from three texts, and the exit status is still 1.
  const Case Cases[] = {
      {{""}, {}, 1},
      {{"MediaPath(4,0102)"}, {}, 1},
      {{"--nodes", "a/MediaPath(4,0102)"}, {}, 1},
      {{"Foo", "", "//"}, {"04 04 0C 00 46 00 6F 00 6F 00 00 00 7F FF 04 00", "7F FF 04 00"}, 1},
      {{"", "MediaPath(4,0102)"}, {}, 2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args.back());
    ToolRun R = Devpath(C.Args);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(Lines(R.Out), C.Out);
    std::vector<std::string> Messages = Lines(R.Err);
    EXPECT_EQ(Messages.size(), C.Messages) << R.Err;
    for (const std::string &Message : Messages) {
      EXPECT_NE(Message.find("no device path"), std::string::npos) << Message;
    }
  }
}

TEST(DevpathToolTest, RawWritesTheBinaryPath) {
  ToolRun R = Devpath({"--raw", "Pci(0x1,0x0)/Foo"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  // The output is the path alone, with no line break after it: 6 bytes for Pci, 12 for Foo (4 + 4
  // characters of 2 bytes) and 4 for the end node, 22 in all.
  EXPECT_EQ(
      Bytes(R.Out.begin(), R.Out.end()),
      testing_env::HexBytes("01 01 06 00 00 01 04 04 0C 00 46 00 6F 00 6F 00 00 00 7F FF 04 00"));
  ToolRun Failed = Devpath({"--raw", ""});
  EXPECT_EQ(Failed.Status, 1);
  EXPECT_EQ(Failed.Out, "");
}

TEST(DevpathToolTest, UsageErrorsExitWithTwo) {
  // Raw mode takes exactly one text, since two binary paths in a row would have nothing between
  // them, and it cannot be joined with nodes mode.
  const std::vector<std::vector<std::string>> Cases = {
      {"--raw", "a", "b"}, {"--raw"}, {"--raw", "--nodes", "a"}, {"--bogus", "a"}};
  for (const std::vector<std::string> &Args : Cases) {
    SCOPED_TRACE(Args[0] + " " + Args.back());
    // Valid input is on offer, so the run of --raw without a text must fail for its usage and not
    // for want of input.
    ToolRun R = Devpath(Args, std::string("a\n"));
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err, "");
  }
}

TEST(DevpathToolTest, HelpDocumentsModesAndAnExample) {
  ToolRun R = Devpath({"--help"});
  EXPECT_EQ(R.Status, 0);
  for (const char *Word :
       {"--nodes", "--raw", "standard input", "Exit status", "Example", "end of instance",
        "--to-text", "--raw-input", "--load-option", "--make-load-option", "--attributes",
        "--optional-data", "8be4df61-93ca-11d2-aa0d-00e098032b8c"}) {
    EXPECT_NE(R.Out.find(Word), std::string::npos) << Word;
  }
}

TEST(DevpathToolTest, TextAfterDoubleDashMayStartWithDash) {
  ToolRun R = Devpath({"--", "-x"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  // The node is 0x0A bytes long: a 4-byte header, then the dash, the x and a terminator at two
  // bytes each.
  EXPECT_EQ(R.Out, "04 04 0A 00 2D 00 78 00 00 00 7F FF 04 00\n");
}

TEST_F(DevpathTest, NonAsciiReachesTheConverterAsUtf16) {
  // U+00E9, U+03A9, U+20AC, U+1D11E (a surrogate pair) and U+10FFFF.
  const std::string Utf8 = "\xC3\xA9/\xCE\xA9\xE2\x82\xAC,\xF0\x9D\x84\x9E/\xF4\x8F\xBF\xBF";
  const std::u16string Utf16 = u"\u00E9/\u03A9\u20AC,\U0001D11E/\U0010FFFF";
  ToolRun R = Devpath({Utf8});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, Expected(Utf16) + "\n");
  // Each byte prints as two digits and a space, so 24 characters cover the first 8 bytes: the
  // whole node for U+00E9.
  EXPECT_EQ(R.Out.substr(0, 24), "04 04 08 00 E9 00 00 00 ");
  // U+1D11E less 0x10000 is 0xD11E. Its upper ten bits, 0x34, give D834 and its lower ten, 0x11E,
  // give DD1E; stored low byte first they read 34 D8 1E DD.
  EXPECT_NE(R.Out.find("04 04 0A 00 34 D8 1E DD 00 00"), std::string::npos);
  // The highest code point gives the last surrogate of each half, DBFF and DFFF.
  EXPECT_NE(R.Out.find("04 04 0A 00 FF DB FF DF 00 00"), std::string::npos);
  // The same through standard input.
  ToolRun FromInput = Devpath({}, Utf8 + "\n");
  EXPECT_EQ(FromInput.Out, R.Out);
}

TEST(DevpathToolTest, InvalidUtf8IsRejected) {
  const char *const Cases[] = {
      "\xC3",             // cut short
      "a\x80",            // stray continuation byte
      "\xC0\xAF",         // overlong
      "\xE0\x80\xAF",     // overlong
      "\xED\xA0\x80",     // a surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
      "\xE2\x28\xA1",     // bad continuation
      "a\xFF",            // never a lead byte
  };
  for (const char *Text : Cases) {
    // The label is in hex because the texts are not valid UTF-8 and would garble the log.
    SCOPED_TRACE(HexLine(Bytes(Text, Text + std::string(Text).size())));
    // The good text comes first, so a tool that printed each result before checking the next text
    // would be caught.
    ToolRun R = Devpath({"ok", Text});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "") << "no output for any text when one is bad";
    EXPECT_NE(R.Err.find("invalid UTF-8"), std::string::npos) << R.Err;
  }
}

TEST_F(DevpathTest, StandardInputKeepsOutputLinesAligned) {
  const std::string Input = "Foo(1)\n"
                            "\n"
                            "MediaPath(4,0102)\n"
                            "\xC3\n"
                            "a,b\r\n"
                            "//";
  ToolRun R = Devpath({}, Input);
  EXPECT_EQ(R.Status, 2) << "invalid UTF-8 outranks a failed conversion";
  const std::vector<std::string> Want = {Expected(u"Foo(1)"), "",           "", "",
                                         Expected(u"a,b"),    "7F FF 04 00"};
  EXPECT_EQ(Lines(R.Out), Want);
  std::vector<std::string> Messages = Lines(R.Err);
  // One warning and three failures, in input order. The count is asserted because the checks below
  // index the list.
  ASSERT_EQ(Messages.size(), 4u) << R.Err;
  EXPECT_NE(Messages[0].find("line 1"), std::string::npos);
  EXPECT_NE(Messages[0].find("warning"), std::string::npos);
  EXPECT_NE(Messages[1].find("line 2"), std::string::npos);
  EXPECT_NE(Messages[2].find("line 3"), std::string::npos);
  EXPECT_NE(Messages[3].find("line 4"), std::string::npos);
  EXPECT_NE(Messages[3].find("invalid UTF-8"), std::string::npos);
}

TEST(DevpathToolTest, StandardInputStatusAndNodesMode) {
  // The empty second line counts as a text that gives no path, so it costs the exit status and
  // still has its output line.
  ToolRun Failed = Devpath({}, std::string("a\n\n"));
  EXPECT_EQ(Failed.Status, 1);
  EXPECT_EQ(Lines(Failed.Out).size(), 2u);
  ToolRun Nodes = Devpath({"--nodes"}, std::string("a/b\nc\n"));
  EXPECT_EQ(Nodes.Status, 0) << Nodes.Err;
  // Nothing is printed between two paths; the end-of-path line is what tells where one stops and
  // the next begins.
  const std::vector<std::string> Want = {
      "type 0x04 subtype 0x04 length 8: 04 04 08 00 61 00 00 00",
      "type 0x04 subtype 0x04 length 8: 04 04 08 00 62 00 00 00",
      "type 0x7F subtype 0xFF length 4 (end of path): 7F FF 04 00",
      "type 0x04 subtype 0x04 length 8: 04 04 08 00 63 00 00 00",
      "type 0x7F subtype 0xFF length 4 (end of path): 7F FF 04 00",
  };
  EXPECT_EQ(Lines(Nodes.Out), Want);
  // Input without a single line is no failure, in contrast to an empty line.
  ToolRun Empty = Devpath({}, std::string(""));
  EXPECT_EQ(Empty.Status, 0);
  EXPECT_EQ(Empty.Out, "");
}

// --to-text: one line per HEX, an empty line and a reason for a refused one.
TEST(DevpathToolTest, ToTextPrintsOneTextPerPath) {
  // Six arguments cover two good paths and four kinds of refusal. The second states a node length
  // of 03 00, below the 4 bytes of a header; the fourth lacks an end node; the fifth has a space
  // in the middle of a byte; the last is not hex.
  ToolRun R =
      Devpath({"--to-text", "02 01 0C 00 D0 41 03 0A 00 00 00 00 01 01 06 00 01 1F 7F FF 04 00",
               "0101030000017FFF0400", "7FFF0400", "01 01 06 00 00 01", "0 1", "zz"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(Lines(R.Out),
            (std::vector<std::string>{"PciRoot(0x0)/Pci(0x1F,0x1)", "", "/", "", "", ""}));
  std::vector<std::string> Errors = Lines(R.Err);
  // Argument 3, a bare end node, is valid and prints as "/", so the messages go from argument 2 to
  // argument 4. Arguments are counted from one, after the option.
  ASSERT_EQ(Errors.size(), 4u) << R.Err;
  EXPECT_EQ(Errors[0], "devpath: argument 2: node at offset 0: length 3 below 4");
  EXPECT_EQ(Errors[1], "devpath: argument 4: no end-of-path node: the bytes end at offset 6");
  EXPECT_EQ(Errors[2], "devpath: argument 5: half a byte at character 1");
  EXPECT_EQ(Errors[3], "devpath: argument 6: not a hex digit at character 1");

  // Lower-case digits without spaces are read as well. An end-of-instance node with nothing before
  // it has to stay visible, so it is written in the generic Path form.
  ToolRun Good = Devpath({"--to-text", "7f0104007fff0400"});
  EXPECT_EQ(Good.Status, 0) << Good.Err;
  EXPECT_EQ(Good.Out, "Path(0x7F,0x1)\n");
}

TEST(DevpathToolTest, ToTextReadsStandardInputAndRawFiles) {
  // The first line ends in a carriage return, which is ignored. The name on the third line
  // contains a slash; written plainly it would read back as two nodes, as a/b does, so the text
  // falls back to MediaPath with the name's bytes in hex, terminator included.
  ToolRun R =
      Devpath({"--to-text"}, std::string("01 01 06 00 00 01 7F FF 04 00\r\n"
                                         "01 01 06 00\n"
                                         "04 04 0C 00 E9 00 2F 00 78 00 00 00 7F FF 04 00\n"));
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(Lines(R.Out),
            (std::vector<std::string>{"Pci(0x1,0x0)", "", "MediaPath(0x4,E9002F0078000000)"}));
  EXPECT_NE(R.Err.find("line 2: "), std::string::npos) << R.Err;

  // The explicit length of 14 is needed because the bytes include zeros, at which a plain literal
  // would end: 10 bytes of file path node and 4 of end node.
  std::string File =
      TempFile(ReadFile("/dev/null") +
               std::string("\x04\x04\x0A\x00\xE9\x00\x78\x00\x00\x00\x7F\xFF\x04\x00", 14));
  ToolRun Raw = Devpath({"--to-text", "--raw-input", File});
  EXPECT_EQ(Raw.Status, 0) << Raw.Err;
  EXPECT_EQ(Raw.Out, "\xC3\xA9x\n"); // UTF-8 of the CHAR16 name
  std::remove(File.c_str());
  // Raw input means nothing without --to-text, and a file that cannot be opened counts with the
  // usage errors, not with the failed conversions.
  EXPECT_EQ(Devpath({"--raw-input", "x"}).Status, 2);
  EXPECT_EQ(Devpath({"--to-text", "--raw-input", "/nonexistent/path"}).Status, 2);
}

// Makes binary outputs comparable as hex, so that a mismatch shows readable bytes.
std::string Hex(const std::string &Data) {
  return HexLine(Bytes(Data.begin(), Data.end()));
}

// A load option decodes into lines that make the very same bytes again, bare
// or as efivarfs gives it with the variable attributes first.
TEST(DevpathToolTest, LoadOptionRoundTrip) {
  const std::string PathText =
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,0FC63DAF-8483-4772-8E79-"
      "3D69D8477DE4,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI";
  // Extra is what the option is made with; Attributes and Data are what decoding must print.
  // Without --attributes the value is 1. The value 0x10B is 0x100 + 8 + 2 + 1, which gives the
  // four names, and the space in "0102 ab" does not come back.
  struct {
    std::vector<std::string> Extra;
    std::string Attributes;
    std::string Data;
  } Cases[] = {
      {{}, "attributes 0x00000001 (ACTIVE)", ""},
      {{"--attributes", "0x10B", "--optional-data", "0102 ab"},
       "attributes 0x0000010B (ACTIVE, FORCE_RECONNECT, HIDDEN, CATEGORY_APP)",
       "0102ab"},
      {{"--attributes", "0"}, "attributes 0x00000000", ""},
  };
  for (const auto &Case : Cases) {
    std::vector<std::string> Args = {"--make-load-option", "Boot \xC3\xA9 disk", PathText};
    Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
    ToolRun Made = Devpath(Args);
    // Everything below decodes these bytes, so there is no point in going on without them.
    ASSERT_EQ(Made.Status, 0) << Made.Err;
    std::string Bare = TempFile(Made.Out);
    ToolRun Decoded = Devpath({"--load-option", Bare});
    EXPECT_EQ(Decoded.Status, 0) << Decoded.Err;
    std::vector<std::string> Want = {
        Case.Attributes, "description Boot \xC3\xA9 disk",
        "path PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,"
        "0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/"
        "\\EFI\\BOOT\\BOOTX64.EFI",
        "optional data " + Case.Data};
    EXPECT_EQ(Lines(Decoded.Out), Want);
    // Made again from the decoded fields: the same bytes.
    std::string Attributes = Case.Attributes.substr(11, 10);
    // The offsets skip the labels: "attributes " has 11 characters and is followed by the 10 of
    // the number, "description " has 12 and "path " has 5. A row without data passes an empty
    // --optional-data, which must act as if it were not given.
    ToolRun Again = Devpath({"--make-load-option", Want[1].substr(12), Want[2].substr(5),
                             "--attributes", Attributes, "--optional-data", Case.Data});
    EXPECT_EQ(Again.Status, 0) << Again.Err;
    EXPECT_EQ(Hex(Again.Out), Hex(Made.Out));
    // efivarfs: four attribute bytes come first, in a file named as the variable.
    std::string Folder = ::testing::TempDir() + "devpath_efivars_XXXXXX";
    // The file has to bear the exact variable name, so a unique folder keeps it apart from other
    // runs. mkdtemp fills in the name in place.
    ASSERT_NE(mkdtemp(&Folder[0]), nullptr);
    std::string Variable = Folder + "/Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c";
    // The added 07 00 00 00 must be skipped and not taken for the option's own attributes, so the
    // output has to equal that of the bare file. The length 4 keeps the zero bytes.
    std::ofstream(Variable, std::ios::binary) << std::string("\x07\x00\x00\x00", 4) + Made.Out;
    EXPECT_EQ(Devpath({"--load-option", Variable}).Out, Decoded.Out);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(Variable.c_str());
    rmdir(Folder.c_str());
    std::remove(Bare.c_str());
  }
}

// Outside bytes in a description or a file path name stay inside their line:
// the decoded option is always its four lines, the controls escaped.
TEST(DevpathToolTest, LoadOptionKeepsOutsideBytesOnTheirLines) {
  // The first three rows put control characters in the description, the last two in the file path.
  // For those two only the start of the path line is compared, and the loop over the characters
  // checks the rest.
  struct {
    std::string Description;
    std::string PathText;
    std::string DescriptionLine;
  } Cases[] = {
      {"two\nlines", "Pci(0x1,0x0)", "description two\\nlines"},
      {"\x1B[31mred", "Pci(0x1,0x0)", "description \\x1B[31mred"},
      {"cr\rtab\t", "Pci(0x1,0x0)", "description cr\\rtab\\t"},
      {"disk", "Pci(0x1,0x0)/\\EFI\nBOOT\\x.efi", "description disk"},
      {"disk", "Pci(0x1,0x0)/\\\x1B]0;title\x07", "description disk"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.DescriptionLine + " " + Case.PathText);
    ToolRun Made = Devpath({"--make-load-option", Case.Description, Case.PathText});
    ASSERT_EQ(Made.Status, 0) << Made.Err;
    std::string File = TempFile(Made.Out);
    ToolRun Decoded = Devpath({"--load-option", File});
    std::remove(File.c_str());
    EXPECT_EQ(Decoded.Status, 0) << Decoded.Err;
    const std::vector<std::string> Got = Lines(Decoded.Out);
    // An unescaped line break would add a fifth line; the assertion also covers the indexing that
    // follows.
    ASSERT_EQ(Got.size(), 4u) << Decoded.Out;
    EXPECT_EQ(Got[1], Case.DescriptionLine);
    EXPECT_EQ(Got[2].rfind("path Pci(0x1,0x0)", 0), 0u) << Got[2];
    // The cast matters where char is signed: there a byte from 0x80 up would be negative and fail
    // the test although it is no control character. 0x7F lies above 0x20 and needs its own check.
    for (const std::string &Line : Got)
      for (char C : Line)
        EXPECT_TRUE(static_cast<unsigned char>(C) >= 0x20 && C != 0x7F) << Line;
  }
}

// A malformed load option: exit 1 and one line naming the offset.
TEST(DevpathToolTest, MalformedLoadOptionsNameTheOffset) {
  // A valid path of 10 bytes, a Pci node of 6 and an end node of 4, which one row cuts short.
  const std::string Path("\x01\x01\x06\x00\x00\x01\x7F\xFF\x04\x00", 10);
  // Four bytes of attributes, a path list length of 10, then the description A with its
  // terminator, so the path list starts at offset 10. The literal is split because \x00 followed
  // directly by A would be read as a single hex escape.
  const std::string Head = std::string("\x01\x00\x00\x00\x0A\x00", 6) + std::string("A\0\0\0", 4);
  // The reasons follow from the layout: with Path cut to 8 bytes the stated 10 run past the end.
  // In the row with two end nodes the first fills offsets 10 to 13, so the second path starts at
  // 14. A description begins at offset 6, where the lone surrogate D800 is reported.
  struct {
    std::string Option;
    std::string Reason;
  } Cases[] = {
      {std::string("\x01\x00\x00", 3),
       "load option of 3 bytes: shorter than its 6-byte header at offset 0"},
      {std::string("\x01\x00\x00\x00\x0A\x00", 6) + std::string("A\0B", 3),
       "description at offset 6: no terminator before the end at offset 9"},
      {Head + Path.substr(0, 8),
       "file path list at offset 10: FilePathListLength 10 runs past the 8 bytes left"},
      {Head + std::string("\x01\x01\x02\x00\x00\x01\x7F\xFF\x04\x00", 10),
       "file path list: node at offset 10: length 2 below 4"},
      {std::string("\x01\x00\x00\x00\x08\x00", 6) + std::string("A\0\0\0", 4) +
           std::string("\x7F\xFF\x04\x00\x7F\xFF\x04\x00", 8),
       "file path list: a second device path at offset 14; only one path (of any number of "
       "instances) is read"},
      {std::string("\x01\x00\x00\x00\x04\x00", 6) + std::string("\x00\xD8\0\0", 4) +
           "\x7F\xFF\x04\x00",
       "description: surrogate without its partner at offset 6"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Reason);
    std::string File = TempFile(Case.Option);
    ToolRun R = Devpath({"--load-option", File});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    // The whole of standard error is compared, so a wrong offset or a second message fails too.
    EXPECT_EQ(R.Err, "devpath: " + File + ": " + Case.Reason + "\n");
    std::remove(File.c_str());
  }
}

TEST(DevpathToolTest, MakeLoadOptionErrors) {
  // Status 1 is for a path text that converts to nothing, 2 for a command line that is wrong in
  // itself. 0x100000000 is one more than 32 bits hold, "abc" ends in half a byte, and --attributes
  // belongs only with --make-load-option.
  struct {
    std::vector<std::string> Args;
    int Status;
  } Cases[] = {
      {{"--make-load-option", "d", ""}, 1},
      {{"--make-load-option", "d", "Pci(0x1,0x0)", "--attributes", "0x100000000"}, 2},
      {{"--make-load-option", "d", "Pci(0x1,0x0)", "--attributes", "-1"}, 2},
      {{"--make-load-option", "d", "Pci(0x1,0x0)", "--attributes", "7x"}, 2},
      {{"--make-load-option", "d", "Pci(0x1,0x0)", "--optional-data", "abc"}, 2},
      {{"--make-load-option", "d"}, 2},
      {{"--attributes", "1", "Pci(0x1,0x0)"}, 2},
      {{"--load-option", "x", "--to-text"}, 2},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Args.back());
    ToolRun R = Devpath(Case.Args);
    EXPECT_EQ(R.Status, Case.Status) << R.Err;
    // A refused option must leave no bytes behind, as the output is often redirected to a file.
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err, "");
  }
  ToolRun Made = Devpath({"--make-load-option", "", "Pci(0x1,0x0)", "--attributes", "9"});
  // Attributes are accepted in decimal too. An empty description is just its two-byte terminator,
  // so the option is 4 + 2 + 2 + 10 = 18 bytes long, and no optional data follows the path.
  EXPECT_EQ(Hex(Made.Out), "09 00 00 00 0A 00 00 00 01 01 06 00 00 01 7F FF 04 00");
}

} // namespace
