/*
 * Writes the harness's text to the firmware console and ends the run on a failure. PrintLine and
 * the failure paths all go through ConsoleWrite, which widens the bytes to CHAR16. FailStatus adds
 * a status name and hands over to Fail, which unwraps the service tables, prints a marked line and
 * resets the machine.
 */
#include "qemu/harness/console.h"

#include "qemu/harness/console_markers.h"
#include "qemu/harness/service_wrappers.h"
#include "qemu/harness/text.h"
#include "uefi/firmware_application.h"

namespace harness {

// Text goes out in short pieces, '\n' as "\r\n".
VOID ConsoleWrite(VOID *, const char *Text, UINTN Length) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out =
      static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(gFirmware.System->ConOut);
  if (Out == nullptr) return;
  CHAR16 Piece[130];
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] == '\n') Piece[Used++] = u'\r';
    // The cast to UINT8 keeps a byte of 0x80 or more from being sign-extended.
    Piece[Used++] = static_cast<UINT8>(Text[Index]);
    // One character adds at most two units, so Used never passes 127 and the terminator fits in
    // the 130.
    if (Used >= 126) {
      Piece[Used] = 0;
      Out->OutputString(Out, Piece);
      Used = 0;
    }
  }
  Piece[Used] = 0;
  if (Used != 0) Out->OutputString(Out, Piece);
}

VOID PrintLine(const char *Text) {
  ConsoleWrite(nullptr, Text, AsciiLength(Text));
  ConsoleWrite(nullptr, "\n", 1);
}

VOID ResetMachine() {
  reinterpret_cast<EFI_RESET_SYSTEM>(gFirmware.Runtime.ResetSystem)(EfiResetCold, EFI_SUCCESS, 0,
                                                                    nullptr);
  // Keeps the noreturn promise even if the reset call comes back.
  for (;;) {
  }
}

VOID Fail(const char *Reason, const char *Detail) {
  // The driver must not run on once the platform it sees is broken.
  UnwrapServiceTables();
  TextBuffer Line;
  Line.Clear();
  Line.Append(HarnessFailMarker);
  Line.Append(" ");
  Line.Append(Reason);
  if (Detail != nullptr) Line.Append(Detail);
  // Ends any unfinished console line, so that the marker starts a line of its own.
  PrintLine("");
  PrintLine(Line.Text);
  ResetMachine();
}

VOID FailStatus(const char *What, EFI_STATUS Status) {
  TextBuffer Detail;
  Detail.Clear();
  Detail.Append(": ");
  Detail.Append(StatusName(Status));
  Fail(What, Detail.Text);
}

} // namespace harness
