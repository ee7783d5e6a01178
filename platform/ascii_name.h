// Names the platform knows are ASCII; the texts that name them come as bytes
// on the host and as CHAR16 inside U-Boot.
#pragma once

#include "driver/firmware_services.h"

namespace platform {

// Whether Length units of Text spell Name, the whole of it.
template <typename Unit> BOOLEAN SpellsName(const Unit *Text, UINTN Length, const char *Name) {
  UINTN Index = 0;
  for (; Index < Length; Index++) {
    if (Name[Index] == '\0' || static_cast<UINT32>(Text[Index]) != static_cast<UINT8>(Name[Index]))
      return FALSE;
  }
  return Name[Index] == '\0';
}

// The index among Count Names of the one Length units of Text spell; false
// for any other text.
template <typename Unit>
BOOLEAN FindName(const Unit *Text, UINTN Length, const char *const *Names, UINTN Count,
                 UINTN *Index) {
  for (UINTN Candidate = 0; Candidate < Count; Candidate++) {
    if (!SpellsName(Text, Length, Names[Candidate])) continue;
    *Index = Candidate;
    return TRUE;
  }
  return FALSE;
}

} // namespace platform
