// EFI_LOAD_OPTION, the contents of a Boot#### variable, for devpath: decoded
// into its fields with the file path list as text, and built from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicepath/device_path.h"

#pragma pack(push, 1)
// The fixed head of a load option; the CHAR16 description (terminated), the
// file path list of FilePathListLength bytes and the optional data follow.
struct EFI_LOAD_OPTION_HEADER {
  UINT32 Attributes;
  UINT16 FilePathListLength;
};
#pragma pack(pop)
static_assert(sizeof(EFI_LOAD_OPTION_HEADER) == 6, "load option header");
static_assert(OFFSET_OF(EFI_LOAD_OPTION_HEADER, FilePathListLength) == 4, "load option header");

constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

namespace devpath {

// What efivarfs puts after the name of a variable of the global variable GUID.
constexpr const char *GlobalVariableSuffix = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// An efivarfs file of a variable of the global variable GUID (Boot####)
// starts with the variable's 4 attribute bytes.
bool IsEfivarfsGlobalVariable(const std::string &FileName);

// A load option's fields; Path is its file path list, one valid device path.
struct LoadOption {
  uint32_t Attributes = 0;
  std::u16string Description;
  std::vector<uint8_t> Path;
  std::vector<uint8_t> OptionalData;
};

// "0x%08X (NAMES)", the attribute bits that have names named.
std::string AttributeText(uint32_t Attributes);

// The fields of a load option; false, with a one-line reason naming the
// offset, for a malformed one. PathText, when given, receives the path's text.
bool ParseLoadOption(const std::vector<uint8_t> &Option, LoadOption &Fields, std::string &Reason,
                     std::string *PathText = nullptr);

// The lines of a decoded load option: "attributes 0x%08X (NAMES)",
// "description TEXT", "path TEXT", "optional data HEX"; the description and
// the path text are escaped for one line. False, with a
// one-line reason naming the offset, for a malformed one. The file path
// list must be one valid device path (its instances included) that fills it.
bool DecodeLoadOption(const std::vector<uint8_t> &Option, std::vector<std::string> &Lines,
                      std::string &Reason);

// The bytes of a load option; false with a reason when the description or
// the data do not fit it.
bool EncodeLoadOption(uint32_t Attributes, const std::u16string &Description,
                      const std::vector<uint8_t> &Path, const std::vector<uint8_t> &OptionalData,
                      std::vector<uint8_t> &Option, std::string &Reason);

// Hex bytes, blanks allowed between (not inside) bytes; false with a reason.
bool ParseHexText(std::string_view Text, std::vector<uint8_t> &Bytes, std::string &Reason);

// Why a buffer holds no device path, in one line; Base is added to offsets.
std::string PathFaultReason(const uint8_t *Bytes, size_t Size, size_t Base = 0);

// The text of a device path, UTF-8; false with the reason when refused.
bool PathText(const uint8_t *Bytes, size_t Size, std::string &Text, std::string &Reason,
              size_t Base = 0);

} // namespace devpath
