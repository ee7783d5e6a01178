// Where the driver's USB policy record is: the one way the simulator's users
// find it.
#pragma once

#include "driver/driver.h"
#include "platform/run_record.h"
#include "sim/firmware.h"

namespace sim {

// The phase in which the driver's entry runs; the host begins it in the call
// log before it calls the entry.
using platform::EntryPhaseName;

// The block of the first successful AllocatePool of the record's size among
// the calls of the entry phase; null when there is none. The block may since
// have been freed: ask the pool whether it is live.
BOARD_USB_POLICY *PolicyRecordOf(const Firmware &Fw);

} // namespace sim
