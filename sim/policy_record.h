// Where the driver's USB policy record is: the one way the simulator's users
// find it.
#pragma once

#include <cstddef>

#include "driver/driver.h"
#include "sim/firmware.h"

namespace sim {

// The block of the first successful AllocatePool of the record's size among
// the calls [Begin, End) of Fw's log, the entry's calls; null when there is
// none. The block may since have been freed: ask the pool whether it is live.
BOARD_USB_POLICY *PolicyRecordOf(const Firmware &Fw, size_t Begin, size_t End);

} // namespace sim
