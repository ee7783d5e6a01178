/*
 * Cuts a GCD descriptor down, in place, to the stretch the report shows.
 */
#include "platform/run_record.h"

namespace platform {

BOOLEAN ClipToReport(GcdDescriptor *Descriptor) {
  // End is exclusive: a descriptor ending at exactly 0xFEDC0000 is refused unchanged.
  if (Descriptor->End() <= GcdReportBase || Descriptor->BaseAddress >= GcdReportEnd) return FALSE;
  const UINT64 From =
      Descriptor->BaseAddress > GcdReportBase ? Descriptor->BaseAddress : GcdReportBase;
  const UINT64 To = Descriptor->End() < GcdReportEnd ? Descriptor->End() : GcdReportEnd;
  Descriptor->BaseAddress = From;
  Descriptor->Length = To - From;
  return TRUE;
}

} // namespace platform
