// The producers of the protocols the driver looks for: the PCD database, the
// status code listener, the port-disable and controller-list protocols, and
// the protocols whose presence alone counts (awaited, PCI I/O, the variable
// and CPU architectural protocols). Each install puts a new instance into
// the owning firmware's protocol database, on a new handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "platform/controller_list_block.h"

namespace sim {

class Firmware;

// What the controller-list producer puts in the interface block before the
// driver writes it, as the harness's producer does.
using platform::ControllerListGarbageCount;
using platform::ControllerListGarbagePointer;
using platform::ControllerListPatternBase;

struct ReportedStatusCode {
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  uint32_t Instance = 0;
  bool HasCallerId = false;
  EFI_GUID CallerId = {};
  uint64_t DataPointer = 0;
  std::vector<uint8_t> Data; // the whole EFI_STATUS_CODE_DATA block, header included
};

struct DisablePortsCall {
  uint64_t This = 0;
  uint64_t Reserved = 0;
  uint32_t MaskA = 0;
  uint32_t MaskB = 0;
};

struct AdoptedController {
  uint64_t Address = 0; // the record's pool block
  uint8_t Kind = 0;
  std::vector<uint8_t> Unwritten; // bytes 1..7
  uint64_t Reserved = 0;
  uint64_t DevicePathAddress = 0;
  std::vector<uint8_t> DevicePath; // up to and including the end node
  bool DevicePathValid = false;    // a live pool block holding a terminated path
};

struct AdoptedControllerList {
  bool Ok = false; // count, list and every record readable
  uint8_t Count = 0;
  uint64_t ListAddress = 0;
  std::vector<AdoptedController> Records;
  std::vector<std::string> Problems; // what was not as the producer expects
};

class BoardProtocols {
public:
  explicit BoardProtocols(Firmware &Owner);
  BoardProtocols(const BoardProtocols &) = delete;
  BoardProtocols &operator=(const BoardProtocols &) = delete;

  // PCD protocol: GetPtr(1) gives the board name; no name is set at first.
  EFI_HANDLE InstallPcd();
  void SetBoardName(const std::u16string &Name);
  void SetBoardNameNull();
  PCD_PROTOCOL *PcdInterface() { return &Pcd_; }

  // Status code protocol.
  EFI_HANDLE InstallStatusCode();
  void SetStatusCodeResult(EFI_STATUS Status) { StatusCodeResult_ = Status; }
  const std::vector<ReportedStatusCode> &StatusCodes() const { return StatusCodes_; }
  EFI_STATUS_CODE_PROTOCOL *StatusCodeInterface() { return &StatusCode_; }

  // Port-disable protocol: each install makes a new instance on a new handle.
  EFI_HANDLE InstallPortDisable();
  void SetDisablePortsResult(EFI_STATUS Status) { DisablePortsResult_ = Status; }
  // Run inside each DisablePorts call, as a platform that acts there would.
  void SetDisablePortsAction(void (*Action)(Firmware &Fw)) { DisablePortsAction_ = Action; }
  const std::vector<DisablePortsCall> &DisablePortsCalls() const { return DisablePorts_; }
  PORT_DISABLE_PROTOCOL *PortDisableInterface(size_t Index = 0); // null when not installed

  // Controller-list protocol: each install makes a new block on a new handle.
  EFI_HANDLE InstallControllerList();
  CONTROLLER_LIST_PROTOCOL *ControllerListInterface(size_t Index = 0); // null when none
  std::vector<uint8_t> ControllerListBytes(size_t Index = 0) const;    // the 24 bytes
  bool ControllerListUntouched(size_t Index = 0) const; // bytes 0..7, 9..15 as installed
  bool ControllerListWritten(size_t Index = 0) const;   // count or list no longer garbage
  // Takes ownership of the list, its records and their device paths (they no
  // longer count as pool leaks) and decodes them. Adopting twice gives the
  // same decode again without taking anything more.
  AdoptedControllerList AdoptControllerList(size_t Index = 0);

  // Dummy interfaces, each install on a new handle.
  EFI_HANDLE InstallAwaited();
  EFI_HANDLE InstallPciIo();
  EFI_HANDLE InstallVariableArch();
  EFI_HANDLE InstallCpuArch();
  void *NewDummyInterface(); // one more interface block for a PCI I/O instance, say

private:
  friend struct FirmwareThunks;
  struct PortDisableObject {
    PORT_DISABLE_PROTOCOL Interface;
  };
  struct ControllerListObject {
    CONTROLLER_LIST_PROTOCOL Interface;
    bool Adopted = false;
    AdoptedControllerList Decoded;
  };
  struct DummyObject {
    uint64_t Word = 0;
  };

  EFI_HANDLE Install(const EFI_GUID &Protocol, void *Interface, const std::string &Name);
  void DecodeControllerList(const CONTROLLER_LIST_PROTOCOL &Block, AdoptedControllerList &Result);

  Firmware &Owner_;
  PCD_PROTOCOL Pcd_;
  bool BoardNameSet_ = false;
  std::u16string BoardName_;

  EFI_STATUS_CODE_PROTOCOL StatusCode_;
  EFI_STATUS StatusCodeResult_ = EFI_SUCCESS;
  std::vector<ReportedStatusCode> StatusCodes_;

  std::vector<std::unique_ptr<PortDisableObject>> PortDisables_;
  EFI_STATUS DisablePortsResult_ = EFI_SUCCESS;
  void (*DisablePortsAction_)(Firmware &Fw) = nullptr;
  std::vector<DisablePortsCall> DisablePorts_;

  std::vector<std::unique_ptr<ControllerListObject>> ControllerLists_;
  std::vector<std::unique_ptr<DummyObject>> Dummies_;
};

} // namespace sim
