// The firmware storage formats, and the name under which the driver's FFS file
// is stored.
#pragma once

#include "driver/firmware_services.h"
#include "uefi/pi_firmware_volume.h"

// The name of the driver's FFS file, fixed for good: integrators refer to it.
inline constexpr EFI_GUID gBoardPolicyDxeFileGuid = {
    0x4EFA6A49, 0xA24F, 0x42E5, {0x8F, 0xDF, 0x32, 0x1F, 0x7E, 0xA3, 0x45, 0xA7}};
