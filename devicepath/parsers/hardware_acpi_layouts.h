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
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
constexpr UINT8 ACPI_ADR_DP = 0x03;

// Compressed form of the EISA letters "PNP".
constexpr UINT32 PnpEisaLetters = 0x41D0;

// The product numbers of the PNP ids that PciRoot, PcieRoot, Floppy,
// Keyboard, Serial and ParallelPort fix, in table order.
inline constexpr UINT16 mFixedHidProducts[] = {0x0A03, 0x0A08, 0x0604, 0x0301, 0x0501, 0x0401};

// UID.
inline constexpr auto mAcpiHidLayout = NodeLayout(ACPI_DEVICE_PATH, ACPI_DP, 12, AutoField(8, 4));
// Device, Function.
inline constexpr auto mPciLayout =
    NodeLayout(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, AutoField(5, 1), AutoField(4, 1));
// Function number.
inline constexpr auto mPcCardLayout =
    NodeLayout(HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5, AutoField(4, 1));
// Memory type, start address, end address.
inline constexpr auto mMemoryMappedLayout = NodeLayout(
    HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24, AutoField(4, 4), Auto64Field(8), Auto64Field(16));
// Controller number.
inline constexpr auto mCtrlLayout =
    NodeLayout(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, AutoField(4, 4));
// Interface type, base address (always hexadecimal).
inline constexpr auto mBMCLayout =
    NodeLayout(HARDWARE_DEVICE_PATH, HW_BMC_DP, 13, AutoField(4, 1), Hex64Field(5));
// HID, UID.
inline constexpr auto mAcpiLayout =
    NodeLayout(ACPI_DEVICE_PATH, ACPI_DP, 12, EisaIdField(4), AutoField(8, 4));
