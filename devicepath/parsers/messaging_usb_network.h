// Messaging (type 3) node parsers from UsbClass to BluetoothLE.
#pragma once

#include "devicepath/device_path.h"

// Rows of the node parser table for this family, in table order.
#define MESSAGING_USB_NETWORK_NODE_PARSERS(ROW)
