#include "platform/gcd_presets.h"

#include "driver/driver.h"

namespace platform {

namespace {

constexpr UINT64 WindowCapabilities = 0x800000000000100DULL;
constexpr UINT64 HoleBase = 0xFEDD0000;
constexpr UINT64 HoleLength = 0x4000;

UINT64 WindowLength(UINT64 Base) {
  for (const RUNTIME_MMIO_ENTRY &Row : mRuntimeMmioTable) {
    if (Row.BaseAddress == Base) return Row.Length;
  }
  return 0x1000;
}

} // namespace

VOID ApplyGcdPresets(GcdMap &Map, const GcdPresets &Presets, EFI_HANDLE OtherImage) {
  for (UINTN Index = 0; Index < Presets.TypeCount; Index++) {
    const GcdTypePreset &Preset = Presets.Types[Index];
    Map.PresetRange(Preset.Base, WindowLength(Preset.Base), Preset.Type, WindowCapabilities);
  }
  for (UINTN Index = 0; Index < Presets.OwnedCount; Index++) {
    const UINT64 Base = Presets.Owned[Index];
    // Only what is in the map can be allocated: a window not yet there
    // becomes MMIO first; one preset to another type keeps it.
    const GcdDescriptor *Now = Map.Find(Base);
    if (Now == nullptr || Now->GcdMemoryType == EfiGcdMemoryTypeNonExistent)
      Map.PresetRange(Base, WindowLength(Base), EfiGcdMemoryTypeMemoryMappedIo, WindowCapabilities);
    Map.PresetOwner(Base, WindowLength(Base), OtherImage);
  }
  if (Presets.HoleWithoutUc)
    Map.PresetRange(HoleBase, HoleLength, EfiGcdMemoryTypeMemoryMappedIo, WindowCapabilities);
}

} // namespace platform
