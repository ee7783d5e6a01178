// The variables of the global variable GUID in an efivarfs directory (or a
// plain directory laid out the same way): each variable is the file
// NAME-8be4df61-93ca-11d2-aa0d-00e098032b8c, its 4 attribute bytes first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devpath {

// Non-volatile, boot service and runtime access.
constexpr uint32_t BootVariableAttributes = 0x00000007;

struct Variable {
  uint32_t Attributes = 0;
  std::vector<uint8_t> Data;
};

enum class ReadResult { Found, Missing, Unreadable };

class EfivarStore {
public:
  // The directory to use: Dir when given, else $EFIVARFS_PATH, else
  // /sys/firmware/efi/efivars.
  static std::string Choose(const std::string &Dir);

  // False, with the reason, when Dir is missing or cannot be read.
  [[nodiscard]] bool Open(const std::string &Dir, std::string &Reason);

  const std::string &Dir() const { return Dir_; }

  [[nodiscard]] ReadResult Read(const std::string &Name, Variable &Value,
                                std::string &Reason) const;

  // The names of the variables of the global GUID, sorted.
  [[nodiscard]] bool Names(std::vector<std::string> &Found, std::string &Reason) const;

  // The whole variable in one write, attributes first; in a plain directory
  // a new file renamed over the old, so that a crash leaves one or the other.
  [[nodiscard]] bool Write(const std::string &Name, const Variable &Value,
                           std::string &Reason) const;
  [[nodiscard]] bool Remove(const std::string &Name, std::string &Reason) const;

private:
  std::string PathOf(const std::string &Name) const;

  std::string Dir_;
  bool Efivarfs_ = false;
};

} // namespace devpath
