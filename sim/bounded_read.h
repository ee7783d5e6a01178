// Reading a whole input file with a size cap checked before any byte is read,
// so that a directory, a device or an endless file is refused at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Reads the regular file at Path into *Bytes when it holds at most Cap bytes.
// On failure returns false and sets *Error to one line naming Path and What
// ("image", "Setup file").
bool ReadBoundedFile(const std::string &Path, size_t Cap, const std::string &What,
                     std::vector<uint8_t> *Bytes, std::string *Error);

} // namespace sim
