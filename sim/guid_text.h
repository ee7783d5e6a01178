// GUIDs in reports: compared by value, written in registry form or by name.
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "driver/firmware_services.h"

namespace sim {

std::string FormatGuid(const EFI_GUID &Guid);    // registry form, upper case
const char *KnownGuidName(const EFI_GUID &Guid); // "gPcdProtocolGuid", ... or null
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);

// Byte order, for sets of GUIDs from outside: a tree keeps its bound however
// the GUIDs were chosen, which a hash of fixed seed does not.
struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const {
    return std::memcmp(&A, &B, sizeof(EFI_GUID)) < 0;
  }
};
using GuidSet = std::set<EFI_GUID, GuidLess>;

} // namespace sim
