// Our declarations of the GUIDs of the DXE architectural protocols a driver
// can depend on: a firmware installs each once its service works.
#pragma once

#include "uefi/guid.h"

inline constexpr EFI_GUID gEfiVariableArchProtocolGuid = {
    0x1E5668E2, 0x8481, 0x11D4, {0xBC, 0xF1, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
inline constexpr EFI_GUID gEfiCpuArchProtocolGuid = {
    0x26BACCB1, 0x6F42, 0x11D4, {0xBC, 0xE7, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
