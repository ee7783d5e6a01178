/*
 * Converts between the bytes of an EFI load option and its fields, and words the reasons for
 * refusing malformed bytes. ParseLoadOption walks the buffer from the front: header, description
 * up to its terminator, path list of the length the header gives, and the rest as optional data.
 * It checks each length before using it and fills Fields only when nothing was refused.
 * DecodeLoadOption makes printable lines of that result, and EncodeLoadOption lays the parts out
 * in the same order.
 */
#include "tools/devpath_load_option.h"

#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "devicepath/device_path_to_text.h"
#include "tools/text_format.h"

namespace devpath {

namespace {

std::string AtOffset(size_t Offset) {
  return " at offset " + std::to_string(Offset);
}

// The position of the first surrogate without its partner, or npos.
size_t UnpairedSurrogate(const std::u16string &Text) {
  for (size_t Index = 0; Index < Text.size(); Index++) {
    char16_t Unit = Text[Index];
    if (Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 &&
        Text[Index + 1] <= 0xDFFF) {
      // Steps over the low half as well, which the next turn would otherwise report. D83D DE00
      // passes as a pair, while DE00 D83D gives position 0.
      Index++;
    } else if (Unit >= 0xD800 && Unit <= 0xDFFF) {
      return Index;
    }
  }
  return std::u16string::npos;
}

} // namespace

bool IsEfivarfsGlobalVariable(const std::string &FileName) {
  size_t Length = std::strlen(GlobalVariableSuffix);
  // The name before the suffix must have at least one character. The size test also keeps the
  // subtraction in the next line from wrapping.
  return FileName.size() > Length &&
         FileName.compare(FileName.size() - Length, Length, GlobalVariableSuffix) == 0;
}

std::string AttributeText(uint32_t Attributes) {
  char Number[16];
  std::snprintf(Number, sizeof(Number), "0x%08X", Attributes);
  static const struct {
    uint32_t Bit;
    const char *Name;
  } Names[] = {{LOAD_OPTION_ACTIVE, "ACTIVE"},
               {LOAD_OPTION_FORCE_RECONNECT, "FORCE_RECONNECT"},
               {LOAD_OPTION_HIDDEN, "HIDDEN"},
               {LOAD_OPTION_CATEGORY_APP, "CATEGORY_APP"}};
  std::string Flags;
  for (const auto &Name : Names) {
    // Bits without a name show only in the number: 0x9 gives "0x00000009 (ACTIVE, HIDDEN)", 0x4
    // gives "0x00000004" alone.
    if ((Attributes & Name.Bit) != 0) Flags += (Flags.empty() ? "" : ", ") + std::string(Name.Name);
  }
  return Flags.empty() ? std::string(Number) : std::string(Number) + " (" + Flags + ")";
}

std::string PathFaultReason(const uint8_t *Bytes, size_t Size, size_t Base) {
  DEVICE_PATH_FAULT Fault = PathFaultNone;
  size_t Offset = 0;
  // Measures the path again, this time for the kind of fault and the offset of the faulty node. It
  // is meant for bytes that this function has already refused.
  BoundedDevicePathSize(Bytes, Size, &Fault, &Offset);
  const uint8_t *Node = Bytes + Offset;
  // The length is read only when a whole 4-byte node header is left. Its low byte comes first: 2C
  // 01 is 300.
  unsigned Length = Size - Offset >= 4 ? unsigned(Node[2] | Node[3] << 8) : 0;
  std::string Where = AtOffset(Base + Offset);
  switch (Fault) {
  case PathFaultShortNode:
    return "node" + Where + ": length " + std::to_string(Length) + " below 4";
  case PathFaultUnterminatedName:
    return "file path node" + Where + ": name not terminated inside the node";
  case PathFaultEndLength:
    return "end-of-path node" + Where + ": length " + std::to_string(Length) + ", not 4";
  default:
    // Fewer than 4 bytes cannot hold another node header. Otherwise the node claims more than is
    // left, for example a length of 20 with 12 bytes to go.
    if (Size - Offset < 4) return "no end-of-path node: the bytes end" + Where;
    return "node" + Where + ": length " + std::to_string(Length) + " runs past the " +
           std::to_string(Size - Offset) + " bytes left";
  }
}

bool PathText(const uint8_t *Bytes, size_t Size, std::string &Text, std::string &Reason,
              size_t Base) {
  CHAR16 *Wide = DevicePathToText(Bytes, Size);
  if (Wide == nullptr) {
    // A null text has two causes, told apart by measuring the path: size 0 means malformed bytes,
    // any other size means that the pool allocation failed.
    Reason = BoundedDevicePathSize(Bytes, Size, nullptr, nullptr) == 0
                 ? PathFaultReason(Bytes, Size, Base)
                 : "no pool memory for the text";
    return false;
  }
  Text = Utf16ToUtf8(Wide);
  PoolFree(Wide);
  return true;
}

bool ParseLoadOption(const std::vector<uint8_t> &Option, LoadOption &Fields, std::string &Reason,
                     std::string *PathText) {
  EFI_LOAD_OPTION_HEADER Header;
  if (Option.size() < sizeof(Header)) {
    Reason = "load option of " + std::to_string(Option.size()) +
             " bytes: shorter than its 6-byte header" + AtOffset(0);
    return false;
  }
  std::memcpy(&Header, Option.data(), sizeof(Header));
  std::u16string Description;
  size_t Offset = sizeof(Header);
  for (;; Offset += 2) {
    // A unit needs two bytes, so a single odd byte at the end is never read: with 7 bytes in all,
    // offset 6 is already refused.
    if (Offset + 2 > Option.size()) {
      Reason = "description" + AtOffset(sizeof(Header)) + ": no terminator before the end" +
               AtOffset(Option.size());
      return false;
    }
    char16_t Unit = char16_t(Option[Offset] | Option[Offset + 1] << 8);
    if (Unit == 0) break;
    Description.push_back(Unit);
  }
  size_t Unpaired = UnpairedSurrogate(Description);
  if (Unpaired != std::u16string::npos) {
    // The unit's index becomes a byte offset: index 3 lies at 6 + 2 * 3 = 12.
    Reason = "description: surrogate without its partner" + AtOffset(sizeof(Header) + 2 * Unpaired);
    return false;
  }
  // Offset stands on the terminator, and the loop has proved that its two bytes are inside the
  // buffer, so the subtraction below cannot wrap. For "AB" the units lie at 6 and 8, the
  // terminator at 10 and the list at 12.
  size_t ListOffset = Offset + 2;
  size_t ListLength = Header.FilePathListLength;
  if (ListLength > Option.size() - ListOffset) {
    Reason = "file path list" + AtOffset(ListOffset) + ": FilePathListLength " +
             std::to_string(ListLength) + " runs past the " +
             std::to_string(Option.size() - ListOffset) + " bytes left";
    return false;
  }
  const uint8_t *List = Option.data() + ListOffset;
  size_t PathSize = BoundedDevicePathSize(List, ListLength, nullptr, nullptr);
  if (PathSize == 0) {
    Reason = "file path list: " + PathFaultReason(List, ListLength, ListOffset);
    return false;
  }
  if (PathSize != ListLength) {
    // A second device path: its text would convert into one path of two
    // instances, which is other bytes.
    Reason = "file path list: a second device path" + AtOffset(ListOffset + PathSize) +
             "; only one path (of any number of instances) is read";
    return false;
  }
  // Qualified because the parameter PathText hides the function of that name. It runs before the
  // fields are filled, so a failure here leaves Fields as it was.
  if (PathText != nullptr && !devpath::PathText(List, ListLength, *PathText, Reason, ListOffset))
    return false;
  Fields.Attributes = Header.Attributes;
  Fields.Description = Description;
  Fields.Path.assign(List, List + ListLength);
  Fields.OptionalData.assign(List + ListLength, Option.data() + Option.size());
  return true;
}

bool DecodeLoadOption(const std::vector<uint8_t> &Option, std::vector<std::string> &Lines,
                      std::string &Reason) {
  LoadOption Fields;
  std::string Path;
  // On failure Lines keeps its old contents.
  if (!ParseLoadOption(Option, Fields, Reason, &Path)) return false;
  Lines = {"attributes " + AttributeText(Fields.Attributes),
           "description " + EscapeForLine(Fields.Description), "path " + EscapeForLine(Path),
           "optional data " +
               HexString(Fields.OptionalData.data(), Fields.OptionalData.size(), "", true)};
  return true;
}

bool EncodeLoadOption(uint32_t Attributes, const std::u16string &Description,
                      const std::vector<uint8_t> &Path, const std::vector<uint8_t> &OptionalData,
                      std::vector<uint8_t> &Option, std::string &Reason) {
  // FilePathListLength has 16 bits: 65535 bytes still fit, while 65536 would be stored as 0 by the
  // cast below.
  if (Path.size() > 0xFFFF) {
    Reason =
        "the path of " + std::to_string(Path.size()) + " bytes does not fit FilePathListLength";
    return false;
  }
  EFI_LOAD_OPTION_HEADER Header = {Attributes, static_cast<UINT16>(Path.size())};
  Option.resize(sizeof(Header));
  std::memcpy(Option.data(), &Header, sizeof(Header));
  for (char16_t Unit : Description) {
    // Low byte first, whatever the host's byte order, as ParseLoadOption reads it: "A" becomes 41
    // 00.
    Option.push_back(uint8_t(Unit));
    Option.push_back(uint8_t(Unit >> 8));
  }
  // The description's terminator, written even when the description is empty. "A" with a 4-byte
  // path and no data makes 6 + 2 + 2 + 4 = 14 bytes.
  Option.insert(Option.end(), {0, 0});
  Option.insert(Option.end(), Path.begin(), Path.end());
  Option.insert(Option.end(), OptionalData.begin(), OptionalData.end());
  return true;
}

// Takes two digits at a time, so "4f 01" gives 4F and 01. A text that is empty or blank succeeds
// with no bytes. On failure Bytes holds those read before the fault.
bool ParseHexText(std::string_view Text, std::vector<uint8_t> &Bytes, std::string &Reason) {
  Bytes.clear();
  for (size_t Index = 0; Index < Text.size();) {
    char Char = Text[Index];
    if (Char == ' ' || Char == '\t') {
      Index++;
      continue;
    }
    int Digits[2];
    for (int Half = 0; Half < 2; Half++) {
      // Past the end a zero character stands in, which fails the digit test and is reported as
      // half a byte.
      char Digit = Index + Half < Text.size() ? Text[Index + Half] : '\0';
      Digits[Half] = Digit >= '0' && Digit <= '9'   ? Digit - '0'
                     : Digit >= 'a' && Digit <= 'f' ? Digit - 'a' + 10
                     : Digit >= 'A' && Digit <= 'F' ? Digit - 'A' + 10
                                                    : -1;
      if (Digits[Half] < 0) {
        // Characters are counted from 1: "4 1" is half a byte at character 1, "4G" has a wrong
        // digit at character 2.
        Reason = Digit == '\0' || Digit == ' ' || Digit == '\t'
                     ? "half a byte at character " + std::to_string(Index + 1)
                     : "not a hex digit at character " + std::to_string(Index + Half + 1);
        return false;
      }
    }
    Bytes.push_back(uint8_t(Digits[0] << 4 | Digits[1]));
    Index += 2;
  }
  return true;
}

} // namespace devpath
