// Structured node texts: a keyword of the parser table with a generated
// parameter list, through TextToDeviceNode. Each result is checked against a
// reference of the keyword's type, subtype and length, worked out from the
// text alone; a missing node is accepted only where the rules give none.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/text_parse.h"
#include "devicepath/parsers/param_text.h"
#include "devicepath/text_to_device_path.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::ExactText;
using fuzz::Widen;

// A node stores its length in 16 bits, so a longer node cannot be expressed.
constexpr size_t MaxNodeLength = 0xFFFF;
// Four header bytes and a two-byte terminator leave (65535 - 4) / 2 - 1 = 32764 characters. That
// many give 2 * 32764 + 6 = 65534 bytes; one more would give 65536 and no longer fit.
constexpr size_t MaxFilePathChars = (0xFFFF - 4) / 2 - 1;

// How a keyword's node length follows from its parameters.
enum class Rule {
  Fixed,   // Length as given
  Typed,   // Type given, SubType from parameter 0, data in parameter 1
  PathAny, // Type from parameter 0, SubType from 1, data in 2
  Vendor,  // 20 + (d + 1) / 2, data in parameter 1
  AcpiEx,  // 19 + lengths of parameters 3, 4, 5
  AcpiExp, // 19 + length of parameter 2
  AcpiAdr, // 4 + 4 per leading non-empty value, at least one slot
  UsbWwid, // 2 * (serial + 5), serial in parameter 3 without enclosing quotes
  Iscsi,   // 19 + length of parameter 0
  Dns,     // 5 + 16 per parameter; none gives no node
  Uri,     // 4 + length of parameter 0, cut at 65,531
  Bbs,     // 9 + length of parameter 1
};

// A 0 in Type, SubType or Length marks a value that ShapeOf works out from the parameters under
// the row's rule, not an expected 0.
struct Expected {
  const char *Keyword;
  Rule How;
  uint8_t Type;
  uint8_t SubType; // for Fixed and the fixed-subtype rules
  uint16_t Length; // for Fixed
};

// The 86 keywords in table order.
const Expected Reference[] = {
    {"Path", Rule::PathAny, 0, 0, 0},
    {"HardwarePath", Rule::Typed, 1, 0, 0},
    {"Pci", Rule::Fixed, 1, 1, 6},
    {"PcCard", Rule::Fixed, 1, 2, 5},
    {"MemoryMapped", Rule::Fixed, 1, 3, 24},
    {"VenHw", Rule::Vendor, 1, 4, 0},
    {"Ctrl", Rule::Fixed, 1, 5, 8},
    {"BMC", Rule::Fixed, 1, 6, 13},
    {"AcpiPath", Rule::Typed, 2, 0, 0},
    {"Acpi", Rule::Fixed, 2, 1, 12},
    {"PciRoot", Rule::Fixed, 2, 1, 12},
    {"PcieRoot", Rule::Fixed, 2, 1, 12},
    {"Floppy", Rule::Fixed, 2, 1, 12},
    {"Keyboard", Rule::Fixed, 2, 1, 12},
    {"Serial", Rule::Fixed, 2, 1, 12},
    {"ParallelPort", Rule::Fixed, 2, 1, 12},
    {"AcpiEx", Rule::AcpiEx, 2, 2, 0},
    {"AcpiExp", Rule::AcpiExp, 2, 2, 0},
    {"AcpiAdr", Rule::AcpiAdr, 2, 3, 0},
    {"Msg", Rule::Typed, 3, 0, 0},
    {"Ata", Rule::Fixed, 3, 1, 8},
    {"Scsi", Rule::Fixed, 3, 2, 8},
    {"Fibre", Rule::Fixed, 3, 3, 24},
    {"FibreEx", Rule::Fixed, 3, 0x15, 24},
    {"I1394", Rule::Fixed, 3, 4, 16},
    {"USB", Rule::Fixed, 3, 5, 6},
    {"I2O", Rule::Fixed, 3, 6, 8},
    {"Infiniband", Rule::Fixed, 3, 9, 48},
    {"VenMsg", Rule::Vendor, 3, 10, 0},
    {"VenPcAnsi", Rule::Fixed, 3, 10, 20},
    {"VenVt100", Rule::Fixed, 3, 10, 20},
    {"VenVt100Plus", Rule::Fixed, 3, 10, 20},
    {"VenUtf8", Rule::Fixed, 3, 10, 20},
    {"UartFlowCtrl", Rule::Fixed, 3, 10, 24},
    {"SAS", Rule::Fixed, 3, 10, 44},
    {"SasEx", Rule::Fixed, 3, 0x16, 24},
    {"NVMe", Rule::Fixed, 3, 0x17, 16},
    {"UFS", Rule::Fixed, 3, 0x19, 6},
    {"SD", Rule::Fixed, 3, 0x1A, 5},
    {"eMMC", Rule::Fixed, 3, 0x1D, 5},
    {"DebugPort", Rule::Fixed, 3, 10, 20},
    {"MAC", Rule::Fixed, 3, 11, 37},
    {"IPv4", Rule::Fixed, 3, 12, 27},
    {"IPv6", Rule::Fixed, 3, 13, 60},
    {"Uart", Rule::Fixed, 3, 14, 19},
    {"UsbClass", Rule::Fixed, 3, 0x0F, 11},
    {"UsbAudio", Rule::Fixed, 3, 0x0F, 11},
    {"UsbCDCControl", Rule::Fixed, 3, 0x0F, 11},
    {"UsbHID", Rule::Fixed, 3, 0x0F, 11},
    {"UsbImage", Rule::Fixed, 3, 0x0F, 11},
    {"UsbPrinter", Rule::Fixed, 3, 0x0F, 11},
    {"UsbMassStorage", Rule::Fixed, 3, 0x0F, 11},
    {"UsbHub", Rule::Fixed, 3, 0x0F, 11},
    {"UsbCDCData", Rule::Fixed, 3, 0x0F, 11},
    {"UsbSmartCard", Rule::Fixed, 3, 0x0F, 11},
    {"UsbVideo", Rule::Fixed, 3, 0x0F, 11},
    {"UsbDiagnostic", Rule::Fixed, 3, 0x0F, 11},
    {"UsbWireless", Rule::Fixed, 3, 0x0F, 11},
    {"UsbDeviceFirmwareUpdate", Rule::Fixed, 3, 0x0F, 11},
    {"UsbIrdaBridge", Rule::Fixed, 3, 0x0F, 11},
    {"UsbTestAndMeasurement", Rule::Fixed, 3, 0x0F, 11},
    {"UsbWwid", Rule::UsbWwid, 3, 0x10, 0},
    {"Unit", Rule::Fixed, 3, 0x11, 5},
    {"iSCSI", Rule::Iscsi, 3, 0x13, 0},
    {"Vlan", Rule::Fixed, 3, 0x14, 6},
    {"Dns", Rule::Dns, 3, 0x1F, 0},
    {"Uri", Rule::Uri, 3, 0x18, 0},
    {"Bluetooth", Rule::Fixed, 3, 0x1B, 10},
    {"Wi-Fi", Rule::Fixed, 3, 0x1C, 36},
    {"BluetoothLE", Rule::Fixed, 3, 0x1E, 11},
    {"MediaPath", Rule::Typed, 4, 0, 0},
    {"HD", Rule::Fixed, 4, 1, 42},
    {"CDROM", Rule::Fixed, 4, 2, 24},
    {"VenMedia", Rule::Vendor, 4, 3, 0},
    {"Media", Rule::Fixed, 4, 5, 20},
    {"Fv", Rule::Fixed, 4, 7, 20},
    {"FvFile", Rule::Fixed, 4, 6, 20},
    {"Offset", Rule::Fixed, 4, 8, 24},
    {"RamDisk", Rule::Fixed, 4, 9, 38},
    {"VirtualDisk", Rule::Fixed, 4, 9, 38},
    {"VirtualCD", Rule::Fixed, 4, 9, 38},
    {"PersistentVirtualDisk", Rule::Fixed, 4, 9, 38},
    {"PersistentVirtualCD", Rule::Fixed, 4, 9, 38},
    {"BbsPath", Rule::Typed, 5, 0, 0},
    {"BBS", Rule::Bbs, 5, 1, 0},
    {"Sata", Rule::Fixed, 3, 0x12, 10},
};
constexpr size_t KeywordCount = sizeof(Reference) / sizeof(Reference[0]);
// This guards the number of rows only; LLVMFuzzerInitialize compares their names and order with
// the parser table.
static_assert(KeywordCount == 86, "one reference row per keyword");

// The parser table's keywords, walked once; they must be the reference's.
std::vector<std::u16string> TableKeywords() {
  std::vector<std::u16string> Keywords;
  // The table ends at a row with a null Keyword, so a row added after that one would not be seen.
  for (const DEVICE_NODE_PARSER *Row = mNodeParserTable; Row->Keyword != nullptr; Row++) {
    FUZZ_CHECK(Row->Parser != nullptr);
    Keywords.push_back(Row->Keyword);
  }
  return Keywords;
}

// Built on the first call and kept for the whole process. Positions matter: the index of a keyword
// here is also the index of its row in Reference.
const std::vector<std::u16string> &Keywords() {
  static const std::vector<std::u16string> Table = TableKeywords();
  return Table;
}

// Besides well-formed values the list holds near misses: a leading space, the wrong case, a prefix
// without digits, a lone quote and a cut-off identifier.
const char *const KeywordValues[] = {"Primary",
                                     "Secondary",
                                     "Master",
                                     "Slave",
                                     "MBR",
                                     "GPT",
                                     "TCP",
                                     "UDP",
                                     " TCP",
                                     "DEFAULT",
                                     "SATA",
                                     "SAS",
                                     "NoTopology",
                                     "External",
                                     "Internal",
                                     "Expanded",
                                     "Direct",
                                     "CRC32C",
                                     "crc32c",
                                     "None",
                                     "CHAP_UNI",
                                     "Static",
                                     "StatelessAutoConfigure",
                                     "XonXoff",
                                     "Hardware",
                                     "Floppy",
                                     "HD",
                                     "CDROM",
                                     "PCMCIA",
                                     "USB",
                                     "Network",
                                     "D",
                                     "N",
                                     "E",
                                     "O",
                                     "M",
                                     "S",
                                     "Even",
                                     "1.5",
                                     "1",
                                     "2",
                                     "PNP0A03",
                                     "pnp0a08",
                                     "PNP",
                                     "P",
                                     "ACPI0001",
                                     "\"\"",
                                     "\"",
                                     "0x",
                                     "0X",
                                     "x1F",
                                     "-1"};

const char HexDigits[] = "0123456789abcdefABCDEF";

// Texts of parameters, from small and typical to malformed and huge.
class ParamMaker {
public:
  // Only a reference is kept, so the provider must outlive the maker. Every draw also advances the
  // caller's input.
  explicit ParamMaker(FuzzedDataProvider &Input) : In_(Input) {}

  // Cases 18 and 19 share the default, so raw text is drawn twice as often as each other kind.
  // AllowHuge affects case 17 alone, which otherwise falls back to a short raw text.
  std::u16string Make(bool AllowHuge) {
    switch (In_.ConsumeIntegralInRange<int>(0, 19)) {
    case 0:
      return u"";
    case 1:
      return Number(In_.ConsumeIntegralInRange<uint64_t>(0, 1000));
    case 2:
      return Number(In_.ConsumeIntegral<uint64_t>());
    case 3:
      return Pad() + Number(In_.ConsumeIntegralInRange<uint64_t>(0, 0xFFFF));
    case 4:
      return Hex(In_.ConsumeIntegral<uint64_t>(), In_.ConsumeBool() ? u"0x" : u"0X");
    case 5:
      return Hex(In_.ConsumeIntegral<uint64_t>(), u"");
    case 6:
      // The largest 64-bit value has 20 decimal digits, so lengths from 20 to 40 reach numbers
      // that overflow it.
      return Digits(In_.ConsumeIntegralInRange<size_t>(20, 40), "0123456789");
    case 7:
      return Guid();
    case 8:
      return BadGuid();
    case 9:
      return Ipv4();
    case 10:
      return Ipv6();
    case 11:
      return u"\"" + Raw(16) + u"\"";
    case 12:
      return Widen(KeywordValues[In_.ConsumeIntegralInRange<size_t>(
          0, sizeof(KeywordValues) / sizeof(KeywordValues[0]) - 1)]);
    case 13:
      return Digits(In_.ConsumeIntegralInRange<size_t>(0, 70), HexDigits);
    case 14:
      return Eui();
    case 15:
      return Eisa();
    case 16:
      return Digits(In_.ConsumeBool() ? 12 : 64, HexDigits);
    case 17:
      return Huge(AllowHuge);
    default:
      return Raw(24);
    }
  }

private:
  std::u16string Number(uint64_t Value) { return Widen(std::to_string(Value)); }
  // Leading zeros and blanks should not upset a number parser, and mixing them, as in the last
  // entry, tests the order in which they are skipped.
  std::u16string Pad() {
    static const char16_t *const Pads[] = {u"0", u"000", u" ", u"\t", u"  0"};
    return Pads[In_.ConsumeIntegralInRange<size_t>(0, 4)];
  }
  std::u16string Hex(uint64_t Value, const std::u16string &Prefix) {
    // A 64-bit value takes at most 16 hex digits and a terminator, so 24 characters suffice; the
    // prefix is added outside this buffer.
    char Text[24];
    std::snprintf(Text, sizeof(Text), In_.ConsumeBool() ? "%llx" : "%llX",
                  static_cast<unsigned long long>(Value));
    return Prefix + Widen(Text);
  }
  std::u16string Digits(size_t Count, const char *Alphabet) {
    // The length leaves out the terminator, so no zero character can be drawn and cut the text
    // short. HexDigits has 22 characters to choose from, with both cases of the letters.
    const size_t Size = std::char_traits<char>::length(Alphabet);
    std::u16string Text;
    for (size_t Index = 0; Index < Count; Index++)
      Text += static_cast<char16_t>(Alphabet[In_.ConsumeIntegralInRange<size_t>(0, Size - 1)]);
    return Text;
  }
  // Groups of 8, 4, 4, 4 and 12 digits make 36 characters with the hyphens. BadGuid relies on the
  // first hyphen being at index 8.
  std::u16string Guid() {
    return Digits(8, HexDigits) + u"-" + Digits(4, HexDigits) + u"-" + Digits(4, HexDigits) + u"-" +
           Digits(4, HexDigits) + u"-" + Digits(12, HexDigits);
  }
  std::u16string BadGuid() {
    std::u16string Text = Guid();
    switch (In_.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return u"{" + Text + u"}";
    case 1:
      // The cut length runs from 0 to 35, so at least the last character is lost.
      return Text.substr(0, In_.ConsumeIntegralInRange<size_t>(0, Text.size() - 1));
    case 2:
      // One character at any position, hyphens included, becomes something that is neither a hex
      // digit nor a hyphen.
      Text[In_.ConsumeIntegralInRange<size_t>(0, Text.size() - 1)] = Raw(1).empty() ? u'g' : u'.';
      return Text;
    default:
      Text[8] = u':';
      return Text;
    }
  }
  std::u16string Ipv4() {
    std::u16string Text;
    // Only a count of 4 makes a proper address; 3 and 5 are one part short and one too many. Parts
    // up to 999 and prefix lengths up to 40 likewise go past the valid 255 and 32.
    const size_t Count = In_.ConsumeIntegralInRange<size_t>(3, 5);
    for (size_t Index = 0; Index < Count; Index++) {
      if (Index) Text += u".";
      Text += Number(In_.ConsumeBool() ? In_.ConsumeIntegralInRange<uint64_t>(0, 255)
                                       : In_.ConsumeIntegralInRange<uint64_t>(0, 999));
    }
    if (In_.ConsumeBool()) Text += u"/" + Number(In_.ConsumeIntegralInRange<uint64_t>(0, 40));
    return Text;
  }
  std::u16string Ipv6() {
    std::u16string Text;
    const size_t Groups = In_.ConsumeIntegralInRange<size_t>(0, 9);
    // Compress is the group before which the double colon goes. With 3 groups, 0 gives ::a:b:c and
    // 1 gives a::b:c. A value from Groups up to 9 puts it at the end, and 10 leaves it out.
    const size_t Compress = In_.ConsumeIntegralInRange<size_t>(0, 10);
    for (size_t Index = 0; Index < Groups; Index++) {
      if (Index == Compress)
        Text += u"::";
      else if (Index)
        Text += u":";
      // Five digits are one more than a 16-bit group can hold, so overlong groups are tried as
      // well.
      Text += Digits(In_.ConsumeIntegralInRange<size_t>(1, 5), HexDigits);
    }
    if (Compress >= Groups && Compress <= 9) Text += u"::";
    if (In_.ConsumeBool()) Text += u"/" + Number(In_.ConsumeIntegralInRange<uint64_t>(0, 140));
    return Text;
  }
  std::u16string Eui() {
    std::u16string Text;
    const size_t Groups = In_.ConsumeIntegralInRange<size_t>(1, 10);
    for (size_t Index = 0; Index < Groups; Index++) {
      if (Index) Text += u"-";
      // A group may be empty or have three digits, one more than a byte needs.
      Text += Digits(In_.ConsumeIntegralInRange<size_t>(0, 3), HexDigits);
    }
    return Text;
  }
  std::u16string Eisa() {
    // The characters @ and [ stand directly before A and after Z in ASCII, so they catch a letter
    // range check that is off by one.
    return Digits(In_.ConsumeIntegralInRange<size_t>(0, 3), "PNPACIabcz@[") +
           Digits(In_.ConsumeIntegralInRange<size_t>(0, 6), HexDigits);
  }
  // Any code units, separators and non-ASCII ones included.
  std::u16string Raw(size_t MaxCount) {
    std::u16string Text;
    const size_t Count = In_.ConsumeIntegralInRange<size_t>(0, MaxCount);
    // The loop also stops when the input runs out; otherwise the provider would keep returning
    // zeros and pad the text with spaces.
    for (size_t Index = 0; Index < Count && In_.remaining_bytes() > 0; Index++) {
      // A byte of 0x41 gives 0x61, the letter a. A byte of 0xE5 gives 0x100 * 6 + 0x39 = 0x0639,
      // whose low byte is the digit 9, so code that narrows units to 8 bits would misread it as
      // one.
      const uint8_t Byte = In_.ConsumeIntegral<uint8_t>();
      // Mostly printable ASCII; now and then a unit whose low byte is a digit or a separator.
      Text += Byte < 0xE0 ? static_cast<char16_t>(0x20 + Byte % 0x5F)
                          : static_cast<char16_t>(0x100 * (Byte - 0xDF) + 0x30 + Byte % 10);
    }
    return Text;
  }
  // Texts past the node length bounds: one kind of character many times.
  std::u16string Huge(bool Allow) {
    if (!Allow) return Raw(8);
    static const char16_t Fill[] = {u'A', u'0', u'7', u',', u'"', u'x', u'1'};
    // Each CHAR16 unit takes two bytes, so sizeof(Fill) / 2 is the number of entries, 7.
    const char16_t Char = Fill[In_.ConsumeIntegralInRange<size_t>(0, sizeof(Fill) / 2 - 1)];
    // MakeText recognises a huge value by its size of 1000 or more, so this lower bound and that
    // test must stay in step. The upper bound exceeds 65535, the limit on a node's length.
    const size_t Count = In_.ConsumeIntegralInRange<size_t>(1000, 70000);
    std::u16string Text(Count, Char);
    // The last character decides whether the run of quotes counts as enclosed, which changes the
    // length expected under the UsbWwid rule.
    if (Char == u'"') Text.back() = In_.ConsumeBool() ? u'"' : u'a';
    // The first parameter becomes 1 and the remaining commas make thousands of empty ones, which
    // drives Dns past the length limit once the count reaches 4096.
    if (Char == u',') Text.front() = u'1';
    return Text;
  }

  FuzzedDataProvider &In_;
};

// What NextParam gives for each position: split at every ',', empty past the end.
std::u16string Param(const std::vector<std::u16string> &Params, size_t Index) {
  return Index < Params.size() ? Params[Index] : std::u16string();
}

// A trailing comma adds no empty parameter, while one in the middle does: "1,2," gives two, "1,,2"
// gives three, "," gives a single empty one and an empty text none. The Dns and AcpiAdr lengths
// depend on these counts.
std::vector<std::u16string> SplitParams(const std::u16string &ParamText) {
  std::vector<std::u16string> Params;
  size_t Start = 0;
  while (Start < ParamText.size()) {
    size_t Comma = ParamText.find(u',', Start);
    if (Comma == std::u16string::npos) Comma = ParamText.size();
    Params.push_back(ParamText.substr(Start, Comma - Start));
    Start = Comma + 1;
  }
  return Params;
}

uint8_t LowByteAuto(const std::u16string &Text) {
  ExactText Exact(Text);
  // Only the low byte is kept, as the node field is one byte wide: 0x102 becomes 2. The number
  // comes from ParseUintAuto itself, so a change to its rules moves the expectation too.
  return static_cast<uint8_t>(ParseUintAuto(Exact.Data()));
}

struct NodeShape {
  bool Present = true; // false: no node by the size bounds or an empty Dns
  uint8_t Type = 0;
  uint8_t SubType = 0;
  size_t Length = 0;
};

// Lengths are worked out in size_t and compared with the 16-bit limit only at the end, so an
// oversized node shows as too long instead of wrapping to a small length.
NodeShape ShapeOf(const Expected &Row, const std::u16string &ParamText) {
  const std::vector<std::u16string> Params = SplitParams(ParamText);
  NodeShape Shape;
  Shape.Type = Row.Type;
  Shape.SubType = Row.SubType;
  switch (Row.How) {
  case Rule::Fixed:
    Shape.Length = Row.Length;
    break;
  case Rule::PathAny:
    Shape.Type = LowByteAuto(Param(Params, 0));
    Shape.SubType = LowByteAuto(Param(Params, 1));
    // Two hex digits make a byte and an odd last digit is dropped: 7 characters give 4 + 3 = 7.
    Shape.Length = 4 + Param(Params, 2).size() / 2;
    break;
  case Rule::Typed:
    Shape.SubType = LowByteAuto(Param(Params, 0));
    Shape.Length = 4 + Param(Params, 1).size() / 2;
    break;
  case Rule::Vendor:
    // Here an odd digit count rounds up, unlike the generic path rules: 7 characters give 20 + 4 =
    // 24.
    Shape.Length = 20 + (Param(Params, 1).size() + 1) / 2;
    break;
  case Rule::AcpiEx:
    Shape.Length = 19 + Param(Params, 3).size() + Param(Params, 4).size() + Param(Params, 5).size();
    break;
  case Rule::AcpiExp:
    Shape.Length = 19 + Param(Params, 2).size();
    break;
  case Rule::AcpiAdr: {
    size_t Values = 0;
    // Counting stops at the first empty parameter, so "1,2,,3" has two values and a length of 12.
    // With no value at all one slot remains, for a length of 8.
    while (Values < Params.size() && !Params[Values].empty())
      Values++;
    Shape.Length = 4 + 4 * (Values == 0 ? 1 : Values);
    break;
  }
  case Rule::UsbWwid: {
    std::u16string Serial = Param(Params, 3);
    // Quotes are removed only as a pair, and the size test keeps a lone quote from matching as
    // both ends. "abc" in quotes counts 3 characters and gives 16; a lone quote counts 1 and gives
    // 12.
    if (Serial.size() >= 2 && Serial.front() == u'"' && Serial.back() == u'"')
      Serial = Serial.substr(1, Serial.size() - 2);
    Shape.Length = 2 * (Serial.size() + 5);
    break;
  }
  case Rule::Iscsi:
    Shape.Length = 19 + Param(Params, 0).size();
    break;
  case Rule::Dns:
    Shape.Present = !Params.empty();
    // An empty parameter still takes 16 bytes, so a list of just "," gives 21.
    Shape.Length = 5 + 16 * Params.size();
    break;
  case Rule::Uri:
    // The cut makes 4 + 65531 = 65535, exactly the limit, so a long Uri is shortened where the
    // other variable rules give no node.
    Shape.Length = 4 + std::min<size_t>(Param(Params, 0).size(), 65531);
    break;
  case Rule::Bbs:
    Shape.Length = 9 + Param(Params, 1).size();
    break;
  }
  if (Shape.Length > MaxNodeLength) Shape.Present = false;
  return Shape;
}

// What TextToDeviceNode must give for Text: the row it dispatches to, or the
// file path node of the whole text.
struct Dispatch {
  bool Keyword = false;
  NodeShape Shape;
};

// Rows are tried in table order and the first that fits wins. A text that fits none, such as one
// without its closing parenthesis, falls through to the file path node.
Dispatch DispatchOf(const std::u16string &Text) {
  Dispatch Result;
  const std::vector<std::u16string> &Table = Keywords();
  for (size_t Index = 0; Index < Table.size(); Index++) {
    const std::u16string &Keyword = Table[Index];
    if (Text.compare(0, Keyword.size(), Keyword) != 0) continue;
    // Requiring the parenthesis right after the keyword keeps Acpi from claiming "AcpiEx(" and
    // PciRoot from claiming longer names.
    if (Text.size() <= Keyword.size() || Text[Keyword.size()] != u'(') continue;
    // The first closing parenthesis ends the list and the rest is ignored: "Pci(0,0)/Pci(0,0)"
    // hands on only "0,0".
    const size_t Close = Text.find(u')', Keyword.size() + 1);
    if (Close == std::u16string::npos) continue;
    Result.Keyword = true;
    Result.Shape =
        ShapeOf(Reference[Index], Text.substr(Keyword.size() + 1, Close - Keyword.size() - 1));
    return Result;
  }
  Result.Shape.Type = 4;
  Result.Shape.SubType = 4;
  // Two bytes per character, plus a two-byte terminator and the four-byte header: "abc" gives 12.
  Result.Shape.Length = 2 * Text.size() + 6;
  Result.Shape.Present = Text.size() <= MaxFilePathChars;
  return Result;
}

bool IsFilePathNodeOf(const uint8_t *Node, const std::u16string &Text) {
  // The length is tested first so that the comparison below stays inside the node: 4 + 2 * (n + 1)
  // equals 2n + 6. The terminator is compared too.
  if (Node[0] != 4 || Node[1] != 4 || fuzz::ReadLength(Node) != 2 * Text.size() + 6) return false;
  return std::memcmp(Node + 4, Text.c_str(), 2 * (Text.size() + 1)) == 0;
}

void CheckOne(fuzz::PoolScope &Scope, const std::u16string &Text, uint64_t FailAt) {
  ExactText Exact(Text);
  const std::u16string Before = Exact.Now();
  const uint64_t FailedBefore = Scope.Pool().FailedAllocations();
  // The pool takes an absolute serial, so the allocations made so far are added: after 10 of them,
  // a FailAt of 2 picks the 12th.
  if (FailAt) Scope.Pool().FailAllocation(Scope.Pool().Allocations() + FailAt);
  EFI_DEVICE_PATH_PROTOCOL *Node = TextToDeviceNode(Exact.Data());
  // The chosen allocation may lie beyond those this call made, so the order is withdrawn before it
  // can hit a later text.
  Scope.Pool().FailAllocation(0);
  // The counter, not FailAt, tells whether a failure really happened; the allowances below apply
  // only then.
  const bool Failed = Scope.Pool().FailedAllocations() != FailedBefore;
  // The converter works on its own copy, so the caller's text, terminator included, must be
  // unchanged.
  FUZZ_CHECK(Exact.Now() == Before);

  if (Text.empty() || Text[0] == 0) {
    FUZZ_CHECK(Node == nullptr);
    return;
  }
  // The text as the converter sees it: up to its first terminator.
  const std::u16string Seen(Exact.Data());
  const Dispatch Want = DispatchOf(Seen);
  if (Node == nullptr) {
    // Null is accepted when the size rules or an empty Dns list give no node, or when an
    // allocation was made to fail.
    FUZZ_CHECK(!Want.Shape.Present || Failed);
    return;
  }
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Node);
  const size_t Length = fuzz::ReadLength(Bytes);
  FUZZ_CHECK(Length >= 4);
  // The stated length must fit in the live block that starts at Node; BlockSize gives 0 for any
  // other address, so a pointer into a block fails here.
  FUZZ_CHECK(Length <= Scope.BlockSize(Node));
  // A failed copy of the parameter text turns a keyword text into a file path node.
  const bool AsFilePath = Failed && Want.Keyword && IsFilePathNodeOf(Bytes, Seen);
  if (!AsFilePath) {
    FUZZ_CHECK(Want.Shape.Present);
    FUZZ_CHECK(Bytes[0] == Want.Shape.Type);
    FUZZ_CHECK(Bytes[1] == Want.Shape.SubType);
    FUZZ_CHECK(Length == Want.Shape.Length);
    // For keyword nodes only type, subtype and length are compared; a file path node is compared
    // in full.
    if (!Want.Keyword) FUZZ_CHECK(IsFilePathNodeOf(Bytes, Seen));
  }
  // The node belongs to the caller. Without this release CheckClean would find it still live at
  // the end of the input.
  BootServices->FreePool(Node);
}

// HugeUsed is carried over from text to text, so one input holds at most one huge value and stays
// quick to run.
std::u16string MakeText(FuzzedDataProvider &Input, bool &HugeUsed) {
  const size_t Row = Input.ConsumeIntegralInRange<size_t>(0, KeywordCount - 1);
  std::u16string Text = Keywords()[Row];
  // Now and then a keyword that no row has.
  if (Input.ConsumeIntegralInRange<int>(0, 31) == 0) Text[0] ^= 0x20;
  // Without the opening parenthesis the text normally matches no row and is expected as a file
  // path node.
  if (Input.ConsumeIntegralInRange<int>(0, 31) != 0) Text += u"(";
  ParamMaker Maker(Input);
  const size_t Count = Input.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t Index = 0; Index < Count; Index++) {
    if (Index) {
      switch (Input.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        Text += u",,";
        break;
      case 1:
        Text += u" ,";
        break;
      case 2:
        // This closes the list early, so the parameters added after it must have no effect on the
        // node.
        Text += u")";
        break;
      case 3:
        Text += u"(";
        break;
      default:
        Text += u",";
        break;
      }
    }
    const bool AllowHuge = !HugeUsed && Input.ConsumeIntegralInRange<int>(0, 7) == 0;
    std::u16string Value = Maker.Make(AllowHuge);
    if (Value.size() >= 1000) HugeUsed = true;
    Text += Value;
  }
  switch (Input.ConsumeIntegralInRange<int>(0, 15)) {
  case 0:
    break; // no closing parenthesis
  case 1:
    // The extra comma makes a trailing separator, which adds no parameter after a non-empty one.
    Text += u",)";
    break;
  case 2:
    Text += u")/Pci(0,0)";
    break;
  case 3:
    Text += u")" + Maker.Make(false);
    break;
  default:
    Text += u")";
    break;
  }
  return Text;
}

} // namespace

// Runs once before the first input. DispatchOf picks the Reference row by table index, so a
// reordered or renamed keyword has to stop the run here instead of causing misleading failures
// later.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::vector<std::u16string> &Table = Keywords();
  // The sizes are compared first, so the loop below cannot index past the end of Table.
  FUZZ_CHECK(Table.size() == KeywordCount);
  for (size_t Index = 0; Index < KeywordCount; Index++)
    FUZZ_CHECK(Table[Index] == Widen(Reference[Index].Keyword));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  // One pool serves all texts of the input, and it must exist before the first conversion, since
  // the nodes are allocated from it and freed through BootServices.
  fuzz::PoolScope Scope;
  bool HugeUsed = false;
  const size_t Texts = Input.ConsumeIntegralInRange<size_t>(1, 4);
  for (size_t Index = 0; Index < Texts; Index++) {
    // Now and then one of the next few allocations fails.
    const uint64_t FailAt = Input.ConsumeIntegralInRange<int>(0, 7) == 0
                                ? Input.ConsumeIntegralInRange<uint64_t>(1, 6)
                                : 0;
    CheckOne(Scope, MakeText(Input, HugeUsed), FailAt);
  }
  // Checked after the last text, so blocks lost on a failed allocation path are found as well as
  // unreleased nodes.
  Scope.CheckClean();
  return 0;
}
