// The harness application: reads the scenario from its load options, plays
// the platform dxesim plays (protocols, Setup, DXE services and GCD map),
// loads and starts the driver from its own boot volume, plays the boot events
// after the entry, and prints what it recorded as framed JSON before it resets.
#include "platform/setup_defaults.h"
#include "qemu/harness/boot_sequence.h"
#include "qemu/harness/boot_volume.h"
#include "qemu/harness/console.h"
#include "qemu/harness/console_markers.h"
#include "qemu/harness/report.h"
#include "qemu/harness/service_wrappers.h"
#include "qemu/harness/text.h"
#include "uefi/firmware_application.h"

namespace harness {

namespace {

constexpr CHAR16 DriverPath[] = u"\\BoardPolicyDxe.efi";
constexpr UINTN SetupLimit = 64 * 1024;
UINT8 mSetupData[SetupLimit];

EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE Image) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = reinterpret_cast<EFI_HANDLE_PROTOCOL>(gFirmware.Boot.HandleProtocol)(
      Image, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) FailStatus("no loaded image protocol", Status);
  return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
}

VOID ReadScenario() {
  const EFI_LOADED_IMAGE_PROTOCOL *Self = LoadedImage(gFirmware.Self);
  const CHAR16 *Options = static_cast<const CHAR16 *>(Self->LoadOptions);
  const UINTN Units = Options != nullptr ? Self->LoadOptionsSize / sizeof(CHAR16) : 0;
  TextBuffer Error;
  if (!platform::ParseScenarioOptions(Options, Units, &gRun.Setup, &Error)) Fail(Error.Text);
}

// The Setup variable as dxesim sets it, checked by reading it back.
VOID PlaySetupVariable() {
  const Scenario &Setup = gRun.Setup;
  const UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINTN Size = platform::DefaultSetupSize;
  if (Setup.SetupFileUnits != 0) {
    UINT8 *File = nullptr;
    ReadBootFile(Setup.SetupFile, &File, &Size);
    if (Size > SetupLimit) Fail("Setup file too large");
    CopyBytes(mSetupData, File, Size);
    gFirmware.Boot.FreePool(File);
  } else {
    platform::DefaultSetupData(mSetupData);
  }
  TextBuffer Error;
  if (!ApplySetupPatches(Setup, mSetupData, Size, &Error)) Fail(Error.Text);
  gRun.SetupSize = Size;

  UINT8 Probe[1];
  UINTN ProbeSize = sizeof(Probe);
  EFI_STATUS Status;
  if (Setup.NoSetup) {
    Status = gFirmware.Runtime.GetVariable(platform::SetupVariableName, &gSetupVariableGuid,
                                           nullptr, &ProbeSize, Probe);
    if (Status != EFI_NOT_FOUND) FailStatus("a Setup variable exists already", Status);
    return;
  }
  // An empty Setup deletes the variable, as in the simulator: a variable
  // holds data.
  Status = gFirmware.Runtime.SetVariable(platform::SetupVariableName, &gSetupVariableGuid,
                                         Attributes, Size, mSetupData);
  if (Size == 0) return;
  if (EFI_ERROR(Status)) FailStatus("SetVariable of Setup", Status);
  UINTN ReadSize = 0;
  Status = gFirmware.Runtime.GetVariable(platform::SetupVariableName, &gSetupVariableGuid, nullptr,
                                         &ReadSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || ReadSize != Size)
    FailStatus("Setup does not read back at its size", Status);
}

EFI_HANDLE LoadDriver() {
  UINT8 *Image = nullptr;
  UINTN Size = 0;
  ReadBootFile(DriverPath, &Image, &Size);
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = reinterpret_cast<EFI_IMAGE_LOAD>(gFirmware.Boot.LoadImage)(
      FALSE, gFirmware.Self, nullptr, Image, Size, &Driver);
  if (EFI_ERROR(Status)) FailStatus("LoadImage of the driver", Status);
  gFirmware.Boot.FreePool(Image);
  const EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImage(Driver);
  gRun.ImageBase = static_cast<const UINT8 *>(Loaded->ImageBase);
  gRun.ImageSize = Loaded->ImageSize;
  gRun.DriverHandle = Driver;
  return Driver;
}

// The firmware unloads a driver whose entry failed: its handle then has no
// loaded image any more.
BOOLEAN DriverUnloaded(VOID *Driver, EFI_STATUS) {
  VOID *Interface = nullptr;
  return EFI_ERROR(reinterpret_cast<EFI_HANDLE_PROTOCOL>(gFirmware.Boot.HandleProtocol)(
      Driver, &gEfiLoadedImageProtocolGuid, &Interface));
}

NODISCARD EFI_STATUS StartDriver(VOID *Driver) {
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  return reinterpret_cast<EFI_IMAGE_START>(gFirmware.Boot.StartImage)(Driver, &ExitDataSize,
                                                                      &ExitData);
}

VOID PrintReport() {
  if (gRun.Overflowed) Fail("a record table overflowed; the report would be incomplete");
  // The report's device path texts come from the pool, through the
  // firmware's own services.
  BootServices = &gFirmware.Boot;
  PrintLine("");
  PrintLine(ReportBeginMarker);
  if (!WriteReport(gRun, JsonSink{ConsoleWrite, nullptr})) Fail("the report is malformed");
  PrintLine(ReportEndMarker);
  PrintLine(ReportDoneMarker);
}

} // namespace

} // namespace harness

extern "C" NODISCARD EFI_STATUS EFIAPI BoardPolicyHarnessEntry(EFI_HANDLE ImageHandle,
                                                               EFI_SYSTEM_TABLE *SystemTable) {
  using namespace harness;
  SaveOriginals(ImageHandle, SystemTable);
  ReadScenario();
  PlaySetupVariable();
  PlayBeforeEntry();
  RunDriverPhases(DRIVER_RUN{StartDriver, DriverUnloaded, LoadDriver()});
  PrintReport();
  ResetMachine();
}
