// Messaging (type 3) node parsers from Msg to Uart.
#pragma once

#include "devicepath/device_path.h"

UINTN ParseNetworkProtocol(const CHAR16 *Text);

// Rows of the node parser table for this family, in table order.
#define MESSAGING_NODE_PARSERS(ROW)
