// Media (type 4), BIOS boot specification (type 5) and SATA node parsers.
#pragma once

#include "devicepath/device_path.h"

// Rows of the node parser table for this family, in table order.
#define MEDIA_BBS_NODE_PARSERS(ROW)
