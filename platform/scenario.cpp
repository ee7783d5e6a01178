/*
 * Maps platform protocols to their option names and back through one constant table, fills a
 * Scenario with its defaults, and words the PCI I/O phase name from the Scenario's fields.
 */
#include "platform/scenario.h"

#include "platform/ascii_name.h"

namespace platform {

namespace {

// Indexed by the BootProtocol value, so the order must follow the enum; the assert below checks
// only the count.
constexpr const char *ProtocolNames[] = {
    "pcd",     "status-code",   "port-disable", "controller-list",
    "awaited", "variable-arch", "cpu-arch"};
static_assert(sizeof(ProtocolNames) / sizeof(ProtocolNames[0]) == BootProtocolCount,
              "one name each");

template <typename Unit>
BOOLEAN FindProtocol(const Unit *Name, UINTN Length, BootProtocol *Protocol) {
  UINTN Index;
  if (!FindName(Name, Length, ProtocolNames, BootProtocolCount, &Index)) return FALSE;
  *Protocol = AllBootProtocols[Index];
  return TRUE;
}

} // namespace

// A value outside the enum gives "?" instead of a read past the table.
const char *BootProtocolName(BootProtocol Protocol) {
  return IndexOf(Protocol) < BootProtocolCount ? ProtocolNames[IndexOf(Protocol)] : "?";
}

BOOLEAN FindBootProtocol(const char *Name, UINTN Length, BootProtocol *Protocol) {
  return FindProtocol(Name, Length, Protocol);
}
BOOLEAN FindBootProtocol(const CHAR16 *Name, UINTN Units, BootProtocol *Protocol) {
  return FindProtocol(Name, Units, Protocol);
}

VOID DefaultScenario(Scenario *Out) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Out);
  // The counts, flags and texts not set below rely on this zeroing, as does the terminator after
  // the board name.
  for (UINTN Index = 0; Index < sizeof(*Out); Index++)
    Bytes[Index] = 0;
  static constexpr CHAR16 DefaultBoard[] = u"Kelvra";
  Out->BoardUnits = sizeof(DefaultBoard) / sizeof(CHAR16) - 1;
  for (UINTN Index = 0; Index < Out->BoardUnits; Index++)
    Out->Board[Index] = DefaultBoard[Index];
  for (Arrival &When : Out->Arrivals)
    When = Arrival::BeforeEntry;
  Out->PciIoHow = PciIoWay::Install;
  Out->PciIoCount = 1;
  Out->PciIoTpl = TPL_APPLICATION;
}

VOID PciIoPhaseName(const Scenario &Setup, TextBuffer *Name) {
  Name->Clear();
  switch (Setup.PciIoHow) {
  case PciIoWay::Install:
    Name->Append("install PCI I/O");
    break;
  case PciIoWay::Reinstall:
    Name->Append("reinstall PCI I/O");
    break;
  case PciIoWay::InstallMultiple:
    Name->Append("install ");
    Name->AppendDecimal(Setup.PciIoCount);
    Name->Append(" PCI I/O at once");
    break;
  }
  // The default TPL goes unmentioned; three instances at TPL 8 give "install 3 PCI I/O at once at
  // TPL 8".
  if (Setup.PciIoTpl != TPL_APPLICATION) {
    Name->Append(" at TPL ");
    Name->AppendDecimal(Setup.PciIoTpl);
  }
}

} // namespace platform
