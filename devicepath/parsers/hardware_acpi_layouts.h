// Subtypes and field layouts of the hardware and ACPI nodes: what their parsers
// read, and what the text direction writes back.
#pragma once

#include "devicepath/device_path.h"
#include "devicepath/parsers/node_layout.h"

constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 HW_PCCARD_DP = 0x02;
constexpr UINT8 HW_MEMMAP_DP = 0x03;
constexpr UINT8 HW_VENDOR_DP = 0x04;
constexpr UINT8 HW_CONTROLLER_DP = 0x05;
constexpr UINT8 HW_BMC_DP = 0x06;
// Subtypes count anew within each type: 0x01 is Pci under HARDWARE_DEVICE_PATH but Acpi under
// ACPI_DEVICE_PATH, so a subtype must be compared together with its type.
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
constexpr UINT8 ACPI_ADR_DP = 0x03;

// Compressed form of the EISA letters "PNP".
constexpr UINT32 PnpEisaLetters = 0x41D0;

// The product numbers of the PNP ids that PciRoot, PcieRoot, Floppy,
// Keyboard, Serial and ParallelPort fix, in table order.
inline constexpr UINT16 mFixedHidProducts[] = {0x0A03, 0x0A08, 0x0604, 0x0301, 0x0501, 0x0401};

#pragma pack(push, 1)
// These structs mirror the bytes of a node, so member order and widths are fixed by the format.
// The header takes 4 bytes, which puts Function at 4 and Device at 5.
struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};
struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
};
struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  UINT64 StartingAddress;
  UINT64 EndingAddress;
};
struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};
// Packing matters most here: BaseAddress sits at the odd offset 5, where natural alignment would
// move it to 8. Access it by byte copy, not through a UINT64 pointer.
struct BMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 InterfaceType;
  UINT64 BaseAddress;
};
struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The letters fill the low 16 bits and the product number the high 16.
  UINT32 HID; // EISA id
  UINT32 UID;
};
// Followed by the HID, UID and CID strings, each closed by a zero byte.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  // UID precedes CID in the node, whereas the AcpiEx text names CID first.
  UINT32 UID;
  UINT32 CID;
};
#pragma pack(pop)
// The asserts stop the build if packing is lost or a member moves, since these sizes and offsets
// decide node lengths and where values are stored.
static_assert(sizeof(PCI_DEVICE_PATH) == 6 && OFFSET_OF(PCI_DEVICE_PATH, Device) == 5, "Pci");
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5, "PcCard");
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24 &&
                  OFFSET_OF(MEMMAP_DEVICE_PATH, StartingAddress) == 8 &&
                  OFFSET_OF(MEMMAP_DEVICE_PATH, EndingAddress) == 16,
              "MemoryMapped");
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8, "Ctrl");
static_assert(sizeof(BMC_DEVICE_PATH) == 13 && OFFSET_OF(BMC_DEVICE_PATH, BaseAddress) == 5, "BMC");
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12 && OFFSET_OF(ACPI_HID_DEVICE_PATH, UID) == 8,
              "Acpi");
// The size of 16 is also where the first string begins.
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16 &&
                  OFFSET_OF(ACPI_EXTENDED_HID_DEVICE_PATH, CID) == 12,
              "AcpiEx");

// Lists no field for the HID, because AcpiHidNodeFromText fills it in afterwards; a node built
// from this layout alone is incomplete.
inline constexpr auto mAcpiHidLayout = NodeLayout<ACPI_HID_DEVICE_PATH>(
    ACPI_DEVICE_PATH, ACPI_DP, AutoField(FIELD(ACPI_HID_DEVICE_PATH, UID)));
// Fields are listed in text order, not node order: device 2, function 1 puts 2 at offset 5 and 1
// at offset 4. Swapping the entries would swap the meaning of the text.
inline constexpr auto mPciLayout = NodeLayout<PCI_DEVICE_PATH>(
    HARDWARE_DEVICE_PATH, HW_PCI_DP, AutoField(FIELD(PCI_DEVICE_PATH, Device)),
    AutoField(FIELD(PCI_DEVICE_PATH, Function)));
inline constexpr auto mPcCardLayout = NodeLayout<PCCARD_DEVICE_PATH>(
    HARDWARE_DEVICE_PATH, HW_PCCARD_DP, AutoField(FIELD(PCCARD_DEVICE_PATH, FunctionNumber)));
// The two addresses need the 64-bit field kind; the memory type is 32 bits wide.
inline constexpr auto mMemoryMappedLayout = NodeLayout<MEMMAP_DEVICE_PATH>(
    HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, AutoField(FIELD(MEMMAP_DEVICE_PATH, MemoryType)),
    Auto64Field(FIELD(MEMMAP_DEVICE_PATH, StartingAddress)),
    Auto64Field(FIELD(MEMMAP_DEVICE_PATH, EndingAddress)));
inline constexpr auto mCtrlLayout =
    NodeLayout<CONTROLLER_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP,
                                       AutoField(FIELD(CONTROLLER_DEVICE_PATH, ControllerNumber)));
// The base address is always hexadecimal.
inline constexpr auto mBMCLayout = NodeLayout<BMC_DEVICE_PATH>(
    HARDWARE_DEVICE_PATH, HW_BMC_DP, AutoField(FIELD(BMC_DEVICE_PATH, InterfaceType)),
    Hex64Field(FIELD(BMC_DEVICE_PATH, BaseAddress)));
// Same struct and subtype as mAcpiHidLayout, but here the HID is the first parameter.
inline constexpr auto mAcpiLayout = NodeLayout<ACPI_HID_DEVICE_PATH>(
    ACPI_DEVICE_PATH, ACPI_DP, EisaIdField(FIELD(ACPI_HID_DEVICE_PATH, HID)),
    AutoField(FIELD(ACPI_HID_DEVICE_PATH, UID)));
