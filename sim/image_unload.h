// What firmware does with a boot-service driver whose entry returned an
// error: it unloads the image.
#pragma once

#include <string>

#include "sim/firmware.h"
#include "sim/pe_loader.h"

namespace sim {

// Makes the image's pages inaccessible and tells Fw, so that nothing left
// behind is ever called into.
void UnloadFailedImage(Firmware &Fw, LoadedImage &Image, EFI_HANDLE Handle,
                       const std::string &Name);

std::string ImageOffsetText(const Firmware::UnloadedImage &Image, const void *Address);

} // namespace sim
