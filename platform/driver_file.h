// The name under which the platform's firmware volume stores the driver.
#pragma once

#include "uefi/guid.h"

// Fixed for good: integrators refer to it.
inline constexpr EFI_GUID gBoardPolicyDxeFileGuid = {
    0x4EFA6A49, 0xA24F, 0x42E5, {0x8F, 0xDF, 0x32, 0x1F, 0x7E, 0xA3, 0x45, 0xA7}};
