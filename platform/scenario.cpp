#include "platform/scenario.h"

namespace platform {

const char *BootProtocolName(BootProtocol Protocol) {
  static constexpr const char *Names[] = {
      "pcd",     "status-code",   "port-disable", "controller-list",
      "awaited", "variable-arch", "cpu-arch"};
  static_assert(sizeof(Names) / sizeof(Names[0]) == BootProtocolCount, "one name each");
  return IndexOf(Protocol) < BootProtocolCount ? Names[IndexOf(Protocol)] : "?";
}

VOID DefaultScenario(Scenario *Out) {
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Out);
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

} // namespace platform
