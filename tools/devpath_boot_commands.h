// The commands of devpath boot, each over the variables of one directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/devpath_boot_state.h"

namespace devpath {

// How a changing command reports. DryRun prints the plan's steps instead of applying them, and
// Json picks the form of what is printed. An applied change prints nothing on success, except from
// create, which prints the new entry.
struct Output {
  bool Json = false;
  bool DryRun = false;
};

[[nodiscard]] int ListEntries(const BootState &State, bool Verbose, bool Json);
[[nodiscard]] int ShowEntry(const EfivarStore &Store, const BootState &State, uint16_t Number,
                            bool Json);

// Either Path alone, or Disk, Part and Loader with an optional Prefix; CreateEntry refuses a mix.
// At most one kind of optional data may be given.
struct CreateRequest {
  std::string Disk;
  unsigned Part = 0;
  unsigned SectorSize = 0;
  std::string Loader;
  std::string Label;
  std::string Path;
  std::string Prefix;
  std::string OptionalData;
  std::string OptionalText;
  std::string OptionalFile;
  // Tells an empty text that was given from none at all: the empty one still stores a 2-byte
  // terminator.
  bool HasOptionalText = false;
  bool Inactive = false;
  bool NoOrder = false;
  bool Strict = false;
};
[[nodiscard]] int CreateEntry(const EfivarStore &Store, const BootState &State,
                              const CreateRequest &Request, Output How);

[[nodiscard]] int DeleteEntry(const EfivarStore &Store, const BootState &State, uint16_t Number,
                              Output How);
[[nodiscard]] int SetOrder(const EfivarStore &Store, const BootState &State,
                           const std::string &List, Output How);
// Needs exactly one of Number and Clear. Clearing when no BootNext is set succeeds with an empty
// plan.
[[nodiscard]] int SetNext(const EfivarStore &Store, const BootState &State,
                          const std::string &Number, bool Clear, Output How);
[[nodiscard]] int SetTimeout(const EfivarStore &Store, const std::string &Seconds, Output How);
[[nodiscard]] int SetActive(const EfivarStore &Store, const BootState &State, uint16_t Number,
                            bool Active, Output How);

// The line list prints for an entry: "Boot0001* DESCRIPTION<TAB>PATH".
std::string EntryLine(const BootEntry &Entry, bool Verbose);

} // namespace devpath
