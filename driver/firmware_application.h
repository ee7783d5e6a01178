// The services a platform application around the driver calls, beside the
// driver's own view of the firmware.
#pragma once

#include "driver/firmware_services.h"
#include "uefi/firmware_application.h"
