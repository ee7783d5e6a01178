// Text and byte formatting for the tools: strict UTF-8 to UTF-16, and
// hex dumps of binary device paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devpath {

// Converts UTF-8 to UTF-16 (surrogate pairs above U+FFFF). Rejects malformed,
// overlong, surrogate and out-of-range sequences, and U+0000, which a
// CHAR16 text cannot hold; Error then says where.
bool Utf8ToUtf16(std::string_view Utf8, std::u16string &Utf16, std::string &Error);

// The reverse, for reports; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string &Utf16);

// Outside bytes made safe for one line of output and for JSON: printable ASCII
// and well-formed UTF-8 above the C1 controls stay; tab, line feed and carriage
// return become \t \n \r; every other byte becomes \xNN. Backslashes stay
// as they are, so file path names read as written.
std::string EscapeForLine(std::string_view Bytes);
// The same for UTF-16 text: a lone surrogate becomes \uDXXX.
std::string EscapeForLine(const std::u16string &Text);

// "7F FF 04 00": uppercase pairs separated by one blank; or with another
// separator, and in lowercase ("7fff0400").
std::string HexString(const uint8_t *Bytes, size_t Size, const char *Separator = " ",
                      bool Lowercase = false);
// The same, appended to Text.
void AppendHex(std::string &Text, const uint8_t *Bytes, size_t Size, const char *Separator = " ",
               bool Lowercase = false);

// One line per node: "type 0x04 subtype 0x04 length 18: 04 04 12 00 ...", with
// " (end of instance)" or " (end of path)" before the colon for end nodes.
// Path must be a valid path of PathSize bytes.
std::vector<std::string> NodeLines(const uint8_t *Path, size_t PathSize);

} // namespace devpath
