// Hardware (type 1) and ACPI (type 2) node parsers, and the shared sub-parsers
// that the other families reuse.
#pragma once

#include "devicepath/device_path.h"

EFI_DEVICE_PATH_PROTOCOL *TypedNodeFromText(UINT8 Type, CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VendorNodeFromText(CHAR16 *ParamText, UINT8 Type, UINT8 SubType);
UINT32 ParseEisaId(const CHAR16 *Text);
EFI_DEVICE_PATH_PROTOCOL *AcpiHidNodeFromText(CHAR16 *ParamText, UINT32 EisaProductId);

// Rows of the node parser table for this family, in table order.
#define HARDWARE_ACPI_NODE_PARSERS(ROW)
