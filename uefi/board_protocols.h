// The board's own protocols and its Setup variable's GUID, declared beside
// the UEFI and PI ones: the driver consumes them, the platform's firmwares
// produce them.
#pragma once

#include "uefi/base_types.h"
#include "uefi/guid.h"
#include "uefi/status.h"

struct PORT_DISABLE_PROTOCOL;
typedef EFI_STATUS(EFIAPI *PORT_DISABLE_PORTS)(PORT_DISABLE_PROTOCOL *This, UINTN Reserved,
                                               UINT32 MaskA, UINT32 MaskB);
struct PORT_DISABLE_PROTOCOL {
  VOID *Function[6];
  PORT_DISABLE_PORTS DisablePorts;
};
static_assert(OFFSET_OF(PORT_DISABLE_PROTOCOL, DisablePorts) == 48, "port disable layout");

struct EFI_DEVICE_PATH_PROTOCOL;

struct CONTROLLER_RECORD {
  UINT8 Kind;                           // 0x40 for every record this driver makes
  UINT8 Unwritten[7];                   // left as the pool gave them
  EFI_DEVICE_PATH_PROTOCOL *DevicePath; // owned by the protocol's producer
  UINT64 Reserved;                      // written 0
};
static_assert(OFFSET_OF(CONTROLLER_RECORD, DevicePath) == 8, "controller record layout");
static_assert(OFFSET_OF(CONTROLLER_RECORD, Reserved) == 16, "controller record layout");
static_assert(sizeof(CONTROLLER_RECORD) == 24, "controller record layout");
constexpr UINT8 ControllerRecordKind = 0x40;

struct CONTROLLER_LIST_PROTOCOL {
  UINT8 Untouched0[8];
  UINT8 ControllerCount;
  UINT8 Untouched1[7];
  CONTROLLER_RECORD **ControllerList;
};
static_assert(OFFSET_OF(CONTROLLER_LIST_PROTOCOL, ControllerCount) == 8, "layout");
static_assert(OFFSET_OF(CONTROLLER_LIST_PROTOCOL, ControllerList) == 16, "layout");
static_assert(sizeof(CONTROLLER_LIST_PROTOCOL) == 24, "controller list layout");

// Platform GUIDs.
inline constexpr EFI_GUID gPortDisableProtocolGuid = {
    0xDB4A79AC, 0x5BBB, 0x4625, {0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB}};
inline constexpr EFI_GUID gControllerListProtocolGuid = {
    0x5859CB76, 0x6BEF, 0x468A, {0xBE, 0x2D, 0xB3, 0xDD, 0x1A, 0x27, 0xF0, 0x12}};
inline constexpr EFI_GUID gAwaitedProtocolGuid = {
    0x2AD8E2D2, 0x2E91, 0x4CD1, {0x95, 0xF5, 0xE7, 0x8F, 0xE5, 0xEB, 0xE3, 0x16}};
inline constexpr EFI_GUID gSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
