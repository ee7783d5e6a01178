// The round trip over generated paths: nodes from every keyword with random
// parameters, the same nodes with bytes changed, nodes of random kinds and
// file paths with random names, among end-of-instance nodes anywhere. Each
// path's text must convert back to it byte for byte, the text of that must
// be the same text, and a node that a keyword made from plain parameters
// must come back under a specific keyword, not a generic form. Every text is
// line-safe: no control character (below 0x20, or 0x7F), whatever the nodes
// hold.
//
// BP_ROUNDTRIP_PATHS sets the number of paths (docs/testing.md: the million run).
#include "devicepath/device_path_to_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "tests/testing/node_text.h"
#include "tests/testing/pool_environment.h"
#include "tools/text_format.h"

namespace {

using testing_env::ConvertNode;
using testing_env::ConvertPath;
using testing_env::U16;

class Generator {
public:
  explicit Generator(uint64_t Seed) : Random_(Seed) {}

  size_t Below(size_t Bound) {
    return std::uniform_int_distribution<size_t>(0, Bound - 1)(Random_);
  }
  bool Chance(unsigned Percent) { return Below(100) < Percent; }

  std::string Hex(size_t Digits) {
    std::string Text;
    for (size_t Index = 0; Index < Digits; Index++)
      Text.push_back("0123456789ABCDEFabcdef"[Below(22)]);
    return Text;
  }

  std::string Number() {
    static const char *const Fixed[] = {"0",
                                        "1",
                                        "7",
                                        "0x10",
                                        "0xFF",
                                        "0xFFFF",
                                        "0x1FFFF",
                                        "123456",
                                        "0xFFFFFFFF",
                                        "0x100000000",
                                        "18446744073709551615",
                                        "0xFFFFFFFFFFFFFFFF",
                                        "",
                                        "x",
                                        "0x"};
    if (Chance(50)) return Fixed[Below(std::size(Fixed))];
    if (Chance(50)) return std::to_string(Below(100000));
    return "0x" + Hex(1 + Below(16));
  }

  std::string Guid() { return Hex(8) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(12); }

  std::string Ipv4() {
    return std::to_string(Below(256)) + "." + std::to_string(Below(256)) + "." +
           std::to_string(Below(256)) + "." + std::to_string(Below(256));
  }

  std::string Ipv6() {
    std::string Text;
    size_t Groups = 8;
    if (Chance(50)) {
      size_t Before = Below(7);
      for (size_t Index = 0; Index < Before; Index++)
        Text += (Index != 0 ? ":" : "") + Hex(1 + Below(4));
      Text += "::";
      size_t After = Below(7 - Before);
      for (size_t Index = 0; Index < After; Index++)
        Text += (Index != 0 ? ":" : "") + Hex(1 + Below(4));
      return Text;
    }
    for (size_t Index = 0; Index < Groups; Index++)
      Text += (Index != 0 ? ":" : "") + (Chance(30) ? std::string("0") : Hex(1 + Below(4)));
    return Text;
  }

  // Text without separators, parentheses or NUL; now and then a control
  // character, which no text may carry as itself.
  std::string Word() {
    static const char Chars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-:\"\\";
    static const char Controls[] = "\n\r\t\x01\x1B\x1F\x7F";
    std::string Text;
    size_t Length = Chance(10) ? 30 + Below(20) : Below(12);
    for (size_t Index = 0; Index < Length; Index++) {
      if (Chance(3)) {
        Text.push_back(Controls[Below(sizeof(Controls) - 1)]);
      } else {
        Text.push_back(Chars[Below(sizeof(Chars) - 1)]);
      }
    }
    return Text;
  }

  std::string Param() {
    static const char *const Keywords[] = {
        "Primary",    "Secondary", "Master",   "Slave",    "SATA",   "SAS",
        "NoTopology", "External",  "Internal", "Expanded", "Direct", "GPT",
        "MBR",        "DEFAULT",   "TCP",      "UDP",      "Static", "StatelessAutoConfigure",
        "CRC32C",     "None",      "CHAP_UNI", "Floppy",   "HD",     "CDROM",
        "PCMCIA",     "USB",       "Network",  "N",        "E",      "O",
        "M",          "S",         "D",        "1.5",      "2",      "XonXoff",
        "Hardware",   "PNP0A03",   "PNP0A08",  "ABC1234",  "0"};
    switch (Below(9)) {
    case 0:
    case 1:
    case 2:
      return Number();
    case 3:
      return Keywords[Below(std::size(Keywords))];
    case 4:
      return Chance(50) ? Guid() : Chance(50) ? Ipv4() : Ipv6();
    case 5:
      return Hex(Below(70));
    case 6:
      return Word();
    case 7:
      return "0x" + Hex(8);
    default:
      return Hex(2) + "-" + Hex(2) + "-" + Hex(2) + "-" + Hex(2) + "-" + Hex(2) + "-" + Hex(2) +
             "-" + Hex(2) + "-" + Hex(2);
    }
  }

  // A node text of a random keyword with random parameters.
  std::u16string KeywordText(const CHAR16 **Keyword) {
    size_t Rows = 0;
    while (mNodeParserTable[Rows].Keyword != nullptr)
      Rows++;
    *Keyword = mNodeParserTable[Below(Rows)].Keyword;
    std::u16string Text = std::u16string(*Keyword) + u"(";
    size_t Count = Below(9);
    for (size_t Index = 0; Index < Count; Index++)
      Text += (Index != 0 ? u"," : u"") + U16(Param());
    return Text + u")";
  }

  std::vector<uint8_t> RawNode() {
    static const uint8_t Types[] = {1, 2, 3, 4, 5, 0, 0x7F, 0x42};
    uint8_t Type = Types[Below(std::size(Types))];
    uint8_t SubType = uint8_t(Chance(80) ? Below(0x21) : Below(256));
    if (Type == 0x7F && SubType == 0xFF) SubType = 1;
    size_t Length = 4 + Below(48);
    std::vector<uint8_t> Node(Length);
    Node[0] = Type;
    Node[1] = SubType;
    Node[2] = uint8_t(Length);
    for (size_t Index = 4; Index < Length; Index++)
      Node[Index] = Chance(40) ? 0 : uint8_t(Below(256));
    TerminateFilePath(Node);
    return Node;
  }

  std::vector<uint8_t> FilePathNode() {
    static const char16_t Chars[] = u"abcXYZ019 ./\\,()-_\u00e9\u4e2d\n\t\x7F";
    std::u16string Name;
    size_t Length = Below(16);
    for (size_t Index = 0; Index < Length; Index++) {
      Name.push_back(Chars[Below(std::size(Chars) - 1)]);
      // A surrogate pair, or one alone, which the text cannot carry as itself.
      if (Chance(5)) Name += u"\U0001F600";
      if (Chance(2)) Name.push_back(char16_t(0xDC00 + Below(0x400)));
    }
    size_t Size = 4 + 2 * (Name.size() + 1);
    std::vector<uint8_t> Node(Size);
    Node[0] = MEDIA_DEVICE_PATH;
    Node[1] = MEDIA_FILEPATH_DP;
    Node[2] = uint8_t(Size);
    for (size_t Index = 0; Index < Name.size(); Index++) {
      Node[4 + 2 * Index] = uint8_t(Name[Index]);
      Node[5 + 2 * Index] = uint8_t(Name[Index] >> 8);
    }
    return Node;
  }

  void Mutate(std::vector<uint8_t> &Node) {
    if (Node.size() <= 4) return;
    size_t Flips = 1 + Below(3);
    for (size_t Index = 0; Index < Flips; Index++)
      Node[4 + Below(Node.size() - 4)] = Chance(50) ? uint8_t(Below(256)) : 0;
    TerminateFilePath(Node);
  }

  // A file path node of a valid path ends in a zero CHAR16.
  static void TerminateFilePath(std::vector<uint8_t> &Node) {
    if (Node[0] != MEDIA_DEVICE_PATH || Node[1] != MEDIA_FILEPATH_DP) return;
    if (Node.size() < 6) {
      Node.resize(6);
      Node[2] = 6;
    }
    Node[Node.size() - 1] = Node[Node.size() - 2] = 0;
  }

private:
  std::mt19937_64 Random_;
};

bool IsGenericText(const std::string &Text) {
  for (const char *Family :
       {"Path(", "HardwarePath(", "AcpiPath(", "Msg(", "MediaPath(", "BbsPath("}) {
    if (Text.rfind(Family, 0) == 0) return true;
  }
  return false;
}

// No unit below 0x20 and no 0x7F: the text fits one line.
bool IsLineSafe(const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    if (*Text < 0x20 || *Text == 0x7F) return false;
  }
  return true;
}

std::string TextOf(const std::vector<uint8_t> &Path) {
  CHAR16 *Text = DevicePathToText(Path.data(), Path.size());
  if (Text == nullptr) return "<refused>";
  EXPECT_TRUE(IsLineSafe(Text)) << devpath::HexString(Path.data(), Path.size());
  std::string Utf8 = devpath::Utf16ToUtf8(Text);
  BootServices->FreePool(Text);
  return Utf8;
}

size_t PathCount() {
  const char *Count = std::getenv("BP_ROUNDTRIP_PATHS");
  return Count != nullptr ? std::strtoull(Count, nullptr, 10) : 20000;
}

class DevicePathToTextPropertyTest : public testing_env::PoolTest {};

TEST_F(DevicePathToTextPropertyTest, GeneratedPathsRoundTrip) {
  Generator Random(0x5EED0001);
  const std::vector<uint8_t> EndOfInstance = {0x7F, 0x01, 0x04, 0x00};
  size_t Paths = PathCount();
  size_t Failures = 0;
  for (size_t Round = 0; Round < Paths && Failures < 10; Round++) {
    std::vector<uint8_t> Path;
    size_t Nodes = 1 + Random.Below(5);
    for (size_t Index = 0; Index < Nodes; Index++) {
      if (Random.Chance(10)) Path.insert(Path.end(), EndOfInstance.begin(), EndOfInstance.end());
      std::vector<uint8_t> Node;
      unsigned Kind = unsigned(Random.Below(100));
      if (Kind < 75) {
        const CHAR16 *Keyword;
        std::u16string Text = Random.KeywordText(&Keyword);
        Node = ConvertNode(Text);
        if (Node.empty()) continue;
        if (Kind < 60) {
          // Made from plain parameters, the node has a specific text unless
          // its keyword is a generic one.
          std::vector<uint8_t> Alone = Node;
          Alone.insert(Alone.end(), {0x7F, 0xFF, 0x04, 0x00});
          std::string NodeText = TextOf(Alone);
          bool GenericKeyword = IsGenericText(devpath::Utf16ToUtf8(Keyword) + "(");
          // A control character that a text field keeps makes the text generic.
          bool MayHoldControl = !IsLineSafe(Text.c_str());
          if (!GenericKeyword && !MayHoldControl && IsGenericText(NodeText)) {
            ADD_FAILURE() << devpath::Utf16ToUtf8(Text) << " came back as " << NodeText;
            Failures++;
          }
        } else {
          Random.Mutate(Node);
        }
      } else if (Kind < 90) {
        Node = Random.RawNode();
      } else {
        Node = Random.FilePathNode();
      }
      // An end of the entire path would end the path there.
      if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) continue;
      Generator::TerminateFilePath(Node);
      Path.insert(Path.end(), Node.begin(), Node.end());
    }
    Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
    std::string Text = TextOf(Path);
    std::u16string Wide;
    std::string Error;
    ASSERT_TRUE(devpath::Utf8ToUtf16(Text, Wide, Error)) << Text;
    std::vector<uint8_t> Back = ConvertPath(Wide);
    if (Back != Path || TextOf(Back) != Text) {
      ADD_FAILURE() << devpath::HexString(Path.data(), Path.size()) << "\n  text " << Text
                    << "\n  gives " << devpath::HexString(Back.data(), Back.size());
      Failures++;
    }
  }
  std::printf("[ NOTE     ] %zu generated paths round-tripped\n", Paths);
}

// The text side: generated path texts (keyword node texts, words, separator
// runs, stray parentheses, instances) that convert at all give bytes whose
// text converts back to the same bytes.
TEST_F(DevicePathToTextPropertyTest, GeneratedTextsRoundTrip) {
  Generator Random(0x5EED0002);
  static const char16_t *const Separators[] = {u"/", u",", u"//", u"/,", u",,", u"(", u")", u""};
  size_t Texts = PathCount();
  size_t Failures = 0;
  size_t Converted = 0;
  for (size_t Round = 0; Round < Texts && Failures < 10; Round++) {
    std::u16string Text;
    size_t Pieces = 1 + Random.Below(5);
    for (size_t Index = 0; Index < Pieces; Index++) {
      if (Index != 0 || Random.Chance(10)) Text += Separators[Random.Below(std::size(Separators))];
      if (Random.Chance(70)) {
        const CHAR16 *Keyword;
        Text += Random.KeywordText(&Keyword);
      } else {
        Text += U16(Random.Word());
      }
    }
    std::vector<uint8_t> Path = ConvertPath(Text);
    if (Path.empty()) continue;
    Converted++;
    std::string Again = TextOf(Path);
    std::u16string Wide;
    std::string Error;
    ASSERT_TRUE(devpath::Utf8ToUtf16(Again, Wide, Error)) << Again;
    std::vector<uint8_t> Back = ConvertPath(Wide);
    if (Back != Path || TextOf(Back) != Again) {
      ADD_FAILURE() << devpath::Utf16ToUtf8(Text) << "\n  text " << Again << "\n  gives "
                    << devpath::HexString(Back.data(), Back.size());
      Failures++;
    }
  }
  std::printf("[ NOTE     ] %zu generated texts, %zu converted and round-tripped\n", Texts,
              Converted);
}

} // namespace
