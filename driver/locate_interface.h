// One out-of-line protocol lookup for every driver site that needs one.
#pragma once

#include "driver/firmware_services.h"

// LocateProtocol(Guid, no registration, Interface). *Interface is valid only
// on success, which is all its callers read it on.
NODISCARD EFI_STATUS LocateInterface(const EFI_GUID *Guid, VOID **Interface);
