/*
 * Answers one question: up to which task priority level may a given firmware service be called? A
 * constant table pairs services with their ceilings, and a single lookup scans it, so the answer
 * depends on nothing but the service asked for and there is no state to set up. The rows use three
 * ceilings, TPL_NOTIFY, TPL_CALLBACK and TPL_APPLICATION, and a service without a row gets
 * TPL_HIGH_LEVEL, the top of the scale. The lookup only reports the ceiling; comparing it with the
 * current level is left to the caller.
 */
#include "sim/tpl_rules.h"

namespace sim {

using platform::Service;

namespace {

// The ceiling is inclusive: a row with TPL_NOTIFY still allows a call made at TPL_NOTIFY itself,
// and only a higher level breaks the rule.
struct TplLimit {
  Service Id;
  EFI_TPL Highest;
};

// Boot and runtime services as UEFI restricts them, the GCD services as a PI
// core does (they take its memory lock, which sits at TPL_NOTIFY).
constexpr TplLimit TplLimits[] = {
    // Memory allocation.
    {Service::AllocatePages, TPL_NOTIFY},
    {Service::FreePages, TPL_NOTIFY},
    {Service::GetMemoryMap, TPL_NOTIFY},
    {Service::AllocatePool, TPL_NOTIFY},
    {Service::FreePool, TPL_NOTIFY},
    // Events and timers; waiting only from the application level.
    {Service::CreateEvent, TPL_NOTIFY},
    {Service::CreateEventEx, TPL_NOTIFY},
    {Service::SetTimer, TPL_NOTIFY},
    {Service::WaitForEvent, TPL_APPLICATION},
    {Service::SignalEvent, TPL_NOTIFY},
    {Service::CloseEvent, TPL_NOTIFY},
    {Service::CheckEvent, TPL_NOTIFY},
    // The protocol database.
    {Service::InstallProtocolInterface, TPL_NOTIFY},
    {Service::ReinstallProtocolInterface, TPL_NOTIFY},
    {Service::UninstallProtocolInterface, TPL_NOTIFY},
    {Service::HandleProtocol, TPL_NOTIFY},
    {Service::RegisterProtocolNotify, TPL_NOTIFY},
    {Service::LocateHandle, TPL_NOTIFY},
    {Service::LocateDevicePath, TPL_NOTIFY},
    {Service::InstallConfigurationTable, TPL_NOTIFY},
    {Service::OpenProtocol, TPL_NOTIFY},
    {Service::CloseProtocol, TPL_NOTIFY},
    {Service::OpenProtocolInformation, TPL_NOTIFY},
    {Service::ProtocolsPerHandle, TPL_NOTIFY},
    {Service::LocateHandleBuffer, TPL_NOTIFY},
    {Service::LocateProtocol, TPL_NOTIFY},
    {Service::InstallMultipleProtocolInterfaces, TPL_NOTIFY},
    {Service::UninstallMultipleProtocolInterfaces, TPL_NOTIFY},
    // Images, drivers and the end of boot services.
    {Service::LoadImage, TPL_APPLICATION},
    {Service::StartImage, TPL_APPLICATION},
    {Service::Exit, TPL_CALLBACK},
    {Service::UnloadImage, TPL_APPLICATION},
    {Service::ExitBootServices, TPL_APPLICATION},
    {Service::SetWatchdogTimer, TPL_APPLICATION},
    {Service::ConnectController, TPL_APPLICATION},
    {Service::DisconnectController, TPL_APPLICATION},
    // Runtime services: time, variables and capsules at most TPL_CALLBACK.
    {Service::GetTime, TPL_CALLBACK},
    {Service::SetTime, TPL_CALLBACK},
    {Service::GetWakeupTime, TPL_CALLBACK},
    {Service::SetWakeupTime, TPL_CALLBACK},
    {Service::GetVariable, TPL_CALLBACK},
    {Service::GetNextVariableName, TPL_CALLBACK},
    {Service::SetVariable, TPL_CALLBACK},
    {Service::QueryVariableInfo, TPL_CALLBACK},
    {Service::UpdateCapsule, TPL_CALLBACK},
    {Service::QueryCapsuleCapabilities, TPL_CALLBACK},
    // PI DXE services.
    {Service::AddMemorySpace, TPL_NOTIFY},
    {Service::AllocateMemorySpace, TPL_NOTIFY},
    {Service::FreeMemorySpace, TPL_NOTIFY},
    {Service::RemoveMemorySpace, TPL_NOTIFY},
    {Service::GetMemorySpaceDescriptor, TPL_NOTIFY},
    {Service::SetMemorySpaceAttributes, TPL_NOTIFY},
    {Service::GetMemorySpaceMap, TPL_NOTIFY},
    {Service::SetMemorySpaceCapabilities, TPL_NOTIFY},
    {Service::AddIoSpace, TPL_NOTIFY},
    {Service::AllocateIoSpace, TPL_NOTIFY},
    {Service::FreeIoSpace, TPL_NOTIFY},
    {Service::RemoveIoSpace, TPL_NOTIFY},
    {Service::GetIoSpaceDescriptor, TPL_NOTIFY},
    {Service::GetIoSpaceMap, TPL_NOTIFY},
    {Service::Dispatch, TPL_APPLICATION},
    {Service::Schedule, TPL_APPLICATION},
    {Service::Trust, TPL_APPLICATION},
    {Service::ProcessFirmwareVolume, TPL_APPLICATION},
};

} // namespace

// Scans the table from the top, so the order of rows does not matter as long as a service has one
// row. WaitForEvent, for example, gives TPL_APPLICATION.
EFI_TPL HighestTplFor(Service Id) {
  for (const TplLimit &Limit : TplLimits) {
    // The first match wins; a second row for the same service would have no effect.
    if (Limit.Id == Id) return Limit.Highest;
  }
  // A service that is not in the table counts as unrestricted without any warning, so a new
  // service with a ceiling needs its own row above.
  return TPL_HIGH_LEVEL;
}

} // namespace sim
