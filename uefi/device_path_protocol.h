// The header of every device path node, and the node types and subtypes
// that the library names.
#pragma once

#include "uefi/base_types.h"
#include "uefi/guid.h"

#pragma pack(push, 1)
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;      // node type
  UINT8 SubType;   // node subtype within the type
  UINT8 Length[2]; // whole node in bytes, little-endian, header included
};
// The start of every vendor node (hardware, messaging, media); the vendor's
// data follows.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
#pragma pack(pop)
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header");
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20 && OFFSET_OF(VENDOR_DEVICE_PATH, Guid) == 4,
              "vendor node header");

constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 BBS_DEVICE_PATH = 0x05;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
constexpr UINT16 END_DEVICE_PATH_LENGTH = 4;
