// The boot manager check's boot target: an application that shows what the
// firmware's boot manager gave it, then resets the machine. Each line is
// "@@BOOT-TARGET NAME HEX": its LoadOptions, the device path of the device
// it was loaded from and its own file path, byte for byte.
#include "uefi/device_path_protocol.h"
#include "uefi/firmware_application.h"
#include "uefi/system_table.h"

namespace {

constexpr UINTN PathCap = 4096; // no boot path comes near it
constexpr CHAR16 Digits[] = u"0123456789abcdef";

EFI_SYSTEM_TABLE *mSystem = nullptr;

VOID Print(const CHAR16 *Text) {
  auto *Out = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(mSystem->ConOut);
  Out->OutputString(Out, Text);
}

// The line in pieces, so that any size goes through a small buffer.
VOID PrintHexLine(const CHAR16 *Name, const UINT8 *Bytes, UINTN Size) {
  Print(u"@@BOOT-TARGET ");
  Print(Name);
  Print(u" ");
  CHAR16 Piece[129];
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Piece[Used++] = Digits[Bytes[Index] >> 4];
    Piece[Used++] = Digits[Bytes[Index] & 0xF];
    if (Used == 128 || Index + 1 == Size) {
      Piece[Used] = 0;
      Print(Piece);
      Used = 0;
    }
  }
  Print(u"\r\n");
}

// The bytes up to and with the end-of-path node; 0 when there is none
// within the cap.
UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN Offset = 0; Path != nullptr && Offset + 4 <= PathCap;) {
    const UINTN Length = Bytes[Offset + 2] | Bytes[Offset + 3] << 8;
    if (Length < 4) return 0;
    if (Bytes[Offset] == END_DEVICE_PATH_TYPE && Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return Offset + Length;
    Offset += Length;
  }
  return 0;
}

VOID PrintPath(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PrintHexLine(Name, reinterpret_cast<const UINT8 *>(Path), PathSize(Path));
}

EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID **Interface) {
  return reinterpret_cast<EFI_HANDLE_PROTOCOL>(mSystem->BootServices->HandleProtocol)(
      Handle, &Protocol, Interface);
}

} // namespace

extern "C" EFI_STATUS EFIAPI BootTargetEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *System) {
  mSystem = System;
  Print(u"\r\n");
  VOID *Interface = nullptr;
  if (EFI_ERROR(HandleProtocol(Image, gEfiLoadedImageProtocolGuid, &Interface))) {
    Print(u"@@BOOT-TARGET fail no loaded image protocol\r\n");
  } else {
    const auto *Loaded = static_cast<const EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    PrintHexLine(u"options", static_cast<const UINT8 *>(Loaded->LoadOptions),
                 Loaded->LoadOptions != nullptr ? Loaded->LoadOptionsSize : 0);
    VOID *Device = nullptr;
    if (Loaded->DeviceHandle == nullptr ||
        EFI_ERROR(HandleProtocol(Loaded->DeviceHandle, gEfiDevicePathProtocolGuid, &Device)))
      Device = nullptr;
    PrintPath(u"device", static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Device));
    PrintPath(u"file", Loaded->FilePath);
  }
  Print(u"@@BOOT-TARGET done\r\n");
  reinterpret_cast<EFI_RESET_SYSTEM>(System->RuntimeServices->ResetSystem)(EfiResetCold,
                                                                           EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
