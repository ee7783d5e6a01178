// Another project's program on the installed library: a text to bytes and back.
#include <cstdio>
#include <cstdlib>

#include "devicepath/device_path_to_text.h"
#include "devicepath/text_to_device_path.h"
#include "uefi/boot_services.h"

NODISCARD static EFI_STATUS EFIAPI Allocate(UINT32, UINTN Size, VOID **Out) {
  // The assignment runs before the comparison, so a failed allocation leaves *Out null and returns
  // EFI_OUT_OF_RESOURCES.
  return (*Out = std::malloc(Size)) != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
NODISCARD static EFI_STATUS EFIAPI Free(VOID *Buffer) {
  return std::free(Buffer), EFI_SUCCESS;
}

int main() {
  EFI_BOOT_SERVICES Pool{};
  Pool.AllocatePool = Allocate;
  Pool.FreePool = Free;
  // The conversions below run on this table. Only the two pool entries are set; the empty braces
  // leave the other services null, so a call to one would crash.
  BootServices = &Pool;
  EFI_DEVICE_PATH_PROTOCOL *Path =
      TextToDevicePath(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  std::printf("%u bytes: ", unsigned(DevicePathSize(Path)));
  for (CHAR16 *C = DevicePathToText(Path, DevicePathSize(Path)); *C != 0; C++)
    std::putchar(char(*C));
  std::putchar('\n');
}
