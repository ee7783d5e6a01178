// GUIDs in reports: compared by value, written in registry form or by name.
#pragma once

#include <string>

#include "driver/firmware_services.h"

namespace sim {

std::string FormatGuid(const EFI_GUID &Guid);    // registry form, upper case
const char *KnownGuidName(const EFI_GUID &Guid); // "gPcdProtocolGuid", ... or null
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);

} // namespace sim
