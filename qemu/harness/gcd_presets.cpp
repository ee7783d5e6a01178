#include "qemu/harness/gcd_presets.h"

#include "driver/driver.h"

namespace harness {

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

VOID ApplyGcdPresets(GcdMap &Map, const Scenario &Setup, EFI_HANDLE OtherImage) {
  for (UINTN Index = 0; Index < Setup.GcdTypeCount; Index++) {
    const GcdTypePreset &Preset = Setup.GcdTypes[Index];
    Map.PresetRange(Preset.Base, WindowLength(Preset.Base), Preset.Type, WindowCapabilities, 0);
  }
  for (UINTN Index = 0; Index < Setup.GcdOwnedCount; Index++) {
    const UINT64 Base = Setup.GcdOwned[Index];
    // Only what is in the map can be allocated: a window not yet there
    // becomes MMIO first; one preset to another type keeps it.
    const GcdEntry *Now = Map.Find(Base);
    if (Now == nullptr || Now->GcdMemoryType == EfiGcdMemoryTypeNonExistent)
      Map.PresetRange(Base, WindowLength(Base), EfiGcdMemoryTypeMemoryMappedIo, WindowCapabilities,
                      0);
    Map.PresetOwner(Base, WindowLength(Base), OtherImage);
  }
  if (Setup.GcdHoleWithoutUc)
    Map.PresetRange(HoleBase, HoleLength, EfiGcdMemoryTypeMemoryMappedIo, WindowCapabilities, 0);
}

} // namespace harness
