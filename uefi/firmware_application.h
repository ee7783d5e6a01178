// Our declarations of the UEFI services and protocols that an application
// playing the platform around the driver needs, beyond what the driver itself
// reaches: image loading, configuration tables, the console, the boot volume's
// file system and system reset. The boot and runtime service tables keep
// these members as opaque pointers; the typedefs give them their types.
#pragma once

#include "uefi/system_table.h"

// A declaration is enough, since only pointers to it are used here.
struct EFI_DEVICE_PATH_PROTOCOL;

// The table member is a plain pointer, so a caller converts it to this type before the call; the
// compiler cannot check that member and type belong together.
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                VOID **Interface);
// The firmware keeps the pointer, not a copy, so Table must stay allocated while it is installed;
// a null Table removes the entry.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE)(const EFI_GUID *Guid, VOID *Table);
// With a SourceBuffer the image is taken from memory, SourceSize bytes long. Loading does not run
// it: the handle stored in ImageHandle goes to EFI_IMAGE_START for that.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                           UINTN SourceSize, EFI_HANDLE *ImageHandle);
// Comes back once the image's entry point returns or the image exits, with the image's own status.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize,
                                            CHAR16 **ExitData);
typedef EFI_STATUS(EFIAPI *EFI_CALCULATE_CRC32)(const VOID *Data, UINTN DataSize, UINT32 *Crc32);

// LocateHandleBuffer search types.
typedef UINT32 EFI_LOCATE_SEARCH_TYPE;
constexpr EFI_LOCATE_SEARCH_TYPE ByProtocol = 2;
// The firmware allocates Buffer from pool, and the caller frees it with FreePool. ByProtocol
// ignores SearchKey.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     const EFI_GUID *Protocol, VOID *SearchKey,
                                                     UINTN *NoHandles, EFI_HANDLE **Buffer);

typedef UINT32 EFI_RESET_TYPE;
constexpr EFI_RESET_TYPE EfiResetCold = 0;
// Does not return, so anything to be reported must be written out before the call.
typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                       UINTN DataSize, const VOID *ResetData);

// Checks the members reached through the typedefs above, whose places the table's own header does
// not assert. HandleProtocol has 16 members before it: 24 + 16 * 8 = 152.
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, HandleProtocol) == 152, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, InstallConfigurationTable) == 192, "layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LoadImage) == 200, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, StartImage) == 208, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LocateHandleBuffer) == 312, "boot services layout");
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CalculateCrc32) == 344, "boot services layout");
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, ResetSystem) == 104, "runtime services layout");

// Variable attributes.
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
// Valid only together with EFI_VARIABLE_BOOTSERVICE_ACCESS.
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;

// Simple text output: only OutputString is called.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
// String ends with a zero unit, and a new line needs both carriage return and line feed.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                            const CHAR16 *String);
// Has no table header, so OutputString lies just one pointer in, at 8.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  VOID *Reset;
  EFI_TEXT_STRING OutputString;
  VOID *TestString;
  VOID *QueryMode;
  VOID *SetMode;
  VOID *SetAttribute;
  VOID *ClearScreen;
  VOID *SetCursorPosition;
  VOID *EnableCursor;
  VOID *Mode;
};
static_assert(OFFSET_OF(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 8, "text output");
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 80, "text output layout");

// Filled by the firmware for each loaded image. Revision and LoadOptionsSize are each followed by
// four bytes of padding, because a pointer comes next.
struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  // In bytes, not in CHAR16 units: a text of five units and its terminator counts 12.
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  // The two 32-bit types share eight bytes, so Unload follows at 88 without padding.
  UINT32 ImageCodeType;
  UINT32 ImageDataType;
  VOID *Unload;
};
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24, "loaded image layout");
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48, "loaded image");
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56, "loaded image layout");
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64, "loaded image layout");
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 72, "loaded image layout");
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "loaded image layout");

// File protocol, revision 1 members only.
struct EFI_FILE_PROTOCOL;
constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ULL;
struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  // FileName is taken relative to This, which may be a directory such as the volume's root. The
  // new handle needs its own Close.
  EFI_STATUS(EFIAPI *Open)
  (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName, UINT64 OpenMode,
   UINT64 Attributes);
  EFI_STATUS(EFIAPI *Close)(EFI_FILE_PROTOCOL *This);
  VOID *Delete;
  // BufferSize holds the room in Buffer on entry and the bytes read on return. At the end of a
  // file the call succeeds with zero bytes, so a loop must stop on the size as well as on the
  // status.
  EFI_STATUS(EFIAPI *Read)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  VOID *Write;
  VOID *GetPosition;
  // Counts from the start of the file; a position with all bits set means its end.
  EFI_STATUS(EFIAPI *SetPosition)(EFI_FILE_PROTOCOL *This, UINT64 Position);
  VOID *GetInfo;
  VOID *SetInfo;
  VOID *Flush;
};
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Open) == 8, "file protocol layout");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Read) == 32, "file protocol layout");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, SetPosition) == 56, "file protocol layout");
// Eleven members of eight bytes each, Revision included.
static_assert(sizeof(EFI_FILE_PROTOCOL) == 88, "file protocol layout");

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  // Root receives an open directory handle, which the caller closes like a file.
  EFI_STATUS(EFIAPI *OpenVolume)
  (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);
};
static_assert(OFFSET_OF(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8, "file system layout");

// These three are easily mixed up: the loaded image GUID has 0x3F where the next two have 0x39,
// and those two differ only in their first two fields.
inline constexpr EFI_GUID gEfiLoadedImageProtocolGuid = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiSimpleFileSystemProtocolGuid = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
