// Files on the volume the harness was loaded from.
#include "qemu/harness/boot_volume.h"

#include "qemu/harness/console.h"
#include "qemu/harness/service_wrappers.h"
#include "qemu/harness/text.h"
#include "uefi/firmware_application.h"

namespace harness {

namespace {

// ReadBootFile allocates this much for each file, whatever the file's size.
constexpr UINTN FileLimit = 1024 * 1024;

NODISCARD EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol, VOID **Interface) {
  return reinterpret_cast<EFI_HANDLE_PROTOCOL>(gFirmware.Boot.HandleProtocol)(Handle, &Protocol,
                                                                              Interface);
}

// On success the caller owns *File and must close it.
NODISCARD EFI_STATUS OpenOnVolume(EFI_HANDLE Volume, const CHAR16 *Path, EFI_FILE_PROTOCOL **File) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = HandleProtocol(Volume, gEfiSimpleFileSystemProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) return Status;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) return Status;
  Status = Root->Open(Root, File, Path, EFI_FILE_MODE_READ, 0);
  // The root serves only to open the file and is closed whether or not that worked; the opened
  // file is a handle of its own.
  Root->Close(Root);
  return Status;
}

// The harness's own volume first, then any volume that holds the file.
NODISCARD EFI_STATUS OpenBootFile(const CHAR16 *Path, EFI_FILE_PROTOCOL **File) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = HandleProtocol(gFirmware.Self, gEfiLoadedImageProtocolGuid, &Interface);
  if (!EFI_ERROR(Status)) {
    EFI_LOADED_IMAGE_PROTOCOL *Self = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    // A failure here is not final: the search goes on over all volumes with a file system.
    if (Self->DeviceHandle != nullptr && !EFI_ERROR(OpenOnVolume(Self->DeviceHandle, Path, File)))
      return EFI_SUCCESS;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Status = reinterpret_cast<EFI_LOCATE_HANDLE_BUFFER>(gFirmware.Boot.LocateHandleBuffer)(
      ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) return Status;
  // Starting from an error lets the loop run, and is the result if there are no handles. The loop
  // ends at the first volume that opens the file; if none does, the last volume's error is
  // returned.
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count && EFI_ERROR(Status); Index++)
    Status = OpenOnVolume(Handles[Index], Path, File);
  // LocateHandleBuffer allocates the array from pool and leaves freeing it to its caller.
  gFirmware.Boot.FreePool(Handles);
  return Status;
}

} // namespace

// The outputs are set only on success, since Fail and FailStatus do not return. The pool buffer
// then belongs to the caller; an empty file gives a buffer and size 0.
VOID ReadBootFile(const CHAR16 *Path, UINT8 **Data, UINTN *Size) {
  TextBuffer Name;
  Name.Clear();
  Name.AppendText16(Path, Text16Length(Path, 128));
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = OpenBootFile(Path, &File);
  if (EFI_ERROR(Status)) Fail("cannot open ", Name.Text);
  VOID *Buffer = nullptr;
  Status = gFirmware.Boot.AllocatePool(EfiBootServicesData, FileLimit, &Buffer);
  if (EFI_ERROR(Status)) FailStatus("pool for a file", Status);
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  UINTN Used = 0;
  for (;;) {
    UINTN Chunk = FileLimit - Used;
    // Checked before the end of the file can be seen, so a file of exactly 1 MiB fails too; the
    // largest accepted has 1,048,575 bytes.
    if (Chunk == 0) Fail("file too large: ", Name.Text);
    // Chunk goes in as the room left and comes back as the bytes read; 0 with success means end of
    // file. A short read just leads to another round.
    Status = File->Read(File, &Chunk, Bytes + Used);
    if (EFI_ERROR(Status)) Fail("cannot read ", Name.Text);
    if (Chunk == 0) break;
    Used += Chunk;
  }
  File->Close(File);
  *Data = Bytes;
  *Size = Used;
}

} // namespace harness
