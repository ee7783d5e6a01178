// The protocol database: handles, the protocol instances on them and the
// install notifications registered for them. Installs signal the owning
// firmware's events and run what drops above its TPL; errors go to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/firmware_services.h"

namespace sim {

class Firmware;

struct NotifyRegistration {
  void *Key = nullptr; // the registration that RegisterProtocolNotify gave
  uint64_t Serial = 0;
  EFI_GUID Protocol = {};
  EFI_EVENT Event = nullptr;
  bool Removed = false;  // its event was closed
  uint64_t Signals = 0;  // installations that signalled it
  uint64_t Position = 0; // install serial of the last instance it yielded
};

struct ProtocolRecord {
  EFI_HANDLE Handle = nullptr;
  EFI_GUID Protocol = {};
  void *Interface = nullptr;
  uint64_t Serial = 0;   // install order over all protocols, from 1
  bool Installed = true; // false once uninstalled
};

struct HandleRecord {
  EFI_HANDLE Handle = nullptr;
  std::string Name;
  bool IsImage = false;
  bool Live = true; // a non-image handle dies with its last protocol
};

class ProtocolDatabase {
public:
  explicit ProtocolDatabase(Firmware &Owner);
  ProtocolDatabase(const ProtocolDatabase &) = delete;
  ProtocolDatabase &operator=(const ProtocolDatabase &) = delete;

  // Handles.
  EFI_HANDLE ImageHandle() const { return ImageHandle_; }
  EFI_HANDLE NewImageHandle(const std::string &Name);
  std::string HandleName(EFI_HANDLE Handle) const; // "" for an unknown handle
  std::vector<HandleRecord> Handles() const;

  // Host installs signal registrations like any other.
  EFI_HANDLE Install(const EFI_GUID &Protocol, void *Interface,
                     EFI_HANDLE Handle = nullptr); // null on failure
  NODISCARD EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol, void *Interface);
  std::vector<const ProtocolRecord *> Installed() const;
  void *Find(const EFI_GUID &Protocol) const;                    // first instance or null
  bool Has(const EFI_GUID &Protocol) const;                      // an instance is installed
  std::vector<const NotifyRegistration *> Registrations() const; // removed ones included
  std::vector<const NotifyRegistration *> RegistrationsFor(const EFI_GUID &Protocol) const;

private:
  friend class Firmware;
  friend class BoardProtocols;
  friend struct FirmwareThunks;
  struct HandleObject {
    HandleRecord Record;
  };

  EFI_HANDLE NewHandle(const std::string &Name, bool IsImage);
  HandleObject *FindHandle(EFI_HANDLE Handle);
  const HandleObject *FindHandle(EFI_HANDLE Handle) const;

  // (protocol_database.cpp)
  NODISCARD EFI_STATUS InstallCore(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                   uint32_t InterfaceType, void *Interface);
  NODISCARD EFI_STATUS UninstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface);
  void SignalRegistrations(const EFI_GUID &Protocol); // each live registration for it
  void RemoveRegistrationsOf(EFI_EVENT Event);        // its event was closed
  // (protocol_installs.cpp)
  NODISCARD EFI_STATUS ReinstallCore(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                     void *OldInterface, void *NewInterface);
  NODISCARD EFI_STATUS InstallMultipleCore(
      EFI_HANDLE *Handle, const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs);
  NODISCARD EFI_STATUS RegisterNotifyCore(const EFI_GUID *Protocol, EFI_EVENT Event,
                                          void **Registration);
  NODISCARD EFI_STATUS LocateCore(const EFI_GUID *Protocol, void *Registration, void **Interface);
  ProtocolRecord *FindInstance(EFI_HANDLE Handle, const EFI_GUID &Protocol);
  EFI_HANDLE InstallFromHost(const EFI_GUID &Protocol, void *Interface, const std::string &Name);

  Firmware &Owner_;
  std::vector<std::unique_ptr<HandleObject>> HandleObjects_;
  std::map<const void *, HandleObject *> HandleIndex_;
  EFI_HANDLE ImageHandle_ = nullptr;

  std::vector<std::unique_ptr<ProtocolRecord>> ProtocolObjects_;
  uint64_t InstallSerial_ = 0;
  std::vector<std::unique_ptr<NotifyRegistration>> RegistrationObjects_;
  std::map<const void *, NotifyRegistration *> RegistrationIndex_;
};

} // namespace sim
