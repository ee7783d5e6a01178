// Messaging (type 3) node parsers from Msg to Uart.
#pragma once

#include "devicepath/device_path.h"

// Declares the messaging keyword parsers and, in MESSAGING_NODE_PARSERS, the rows that pair each
// with its keyword. The parsers share one signature so that one table can hold them; they take
// writable text, because some cut it up while reading, and a null result means that no node was
// made. ParseNetworkProtocol stands apart: it takes constant text, returns a number and has no
// row. It uses the same keyword list as the IPv4 and IPv6 layouts, so the protocol names mean the
// same in each place.
UINTN ParseNetworkProtocol(const CHAR16 *Text);

EFI_DEVICE_PATH_PROTOCOL *MsgNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *AtaNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *ScsiNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FibreNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *FibreExNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *I1394NodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *USBNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *I2ONodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *InfinibandNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenMsgNodeFromText(CHAR16 *ParamText);
// Ignores its text, as do the next three and DebugPortNodeFromText. The parameter is there only to
// fit the table's signature.
EFI_DEVICE_PATH_PROTOCOL *VenPcAnsiNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenVt100NodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenVt100PlusNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *VenUtf8NodeFromText(CHAR16 *ParamText);
// Also makes a vendor node with a fixed GUID, but unlike the four above it reads a parameter, the
// flow control mode.
EFI_DEVICE_PATH_PROTOCOL *UartFlowCtrlNodeFromText(CHAR16 *ParamText);
// Takes eight parameters in this order: SAS address, LUN, relative target port, device kind,
// location, connection, drive bay and reserved value.
EFI_DEVICE_PATH_PROTOCOL *SASNodeFromText(CHAR16 *ParamText);
// Takes the first seven SAS parameters and no reserved value; its address and LUN are stored most
// significant byte first.
EFI_DEVICE_PATH_PROTOCOL *SasExNodeFromText(CHAR16 *ParamText);
// Overwrites the separators of the EUI-64 in the caller's text, so the same buffer cannot be
// parsed a second time.
EFI_DEVICE_PATH_PROTOCOL *NVMeNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *UFSNodeFromText(CHAR16 *ParamText);
// SD and eMMC nodes both hold a single slot number and differ only in subtype.
EFI_DEVICE_PATH_PROTOCOL *SDNodeFromText(CHAR16 *ParamText);
// The keyword "eMMC" with its first letter raised, like every other function name.
EFI_DEVICE_PATH_PROTOCOL *EMMCNodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *DebugPortNodeFromText(CHAR16 *ParamText);
// The second parameter, the interface type, decides how many digits of the first are required.
EFI_DEVICE_PATH_PROTOCOL *MACNodeFromText(CHAR16 *ParamText);
// The text order is remote address, protocol, address origin, local address, gateway and subnet
// mask. The two port fields of the node cannot be given.
EFI_DEVICE_PATH_PROTOCOL *IPv4NodeFromText(CHAR16 *ParamText);
EFI_DEVICE_PATH_PROTOCOL *IPv6NodeFromText(CHAR16 *ParamText);
// DEFAULT gives a baud rate of 115200 or 8 data bits, depending on its place, while D gives 0 for
// parity or stop bits.
EFI_DEVICE_PATH_PROTOCOL *UartNodeFromText(CHAR16 *ParamText);

// Rows of the node parser table for this family, in table order.
#define MESSAGING_NODE_PARSERS(ROW)                                                                \
  ROW(u"Msg", MsgNodeFromText)                                                                     \
  ROW(u"Ata", AtaNodeFromText)                                                                     \
  ROW(u"Scsi", ScsiNodeFromText)                                                                   \
  ROW(u"Fibre", FibreNodeFromText)                                                                 \
  ROW(u"FibreEx", FibreExNodeFromText)                                                             \
  ROW(u"I1394", I1394NodeFromText)                                                                 \
  ROW(u"USB", USBNodeFromText)                                                                     \
  ROW(u"I2O", I2ONodeFromText)                                                                     \
  ROW(u"Infiniband", InfinibandNodeFromText)                                                       \
  ROW(u"VenMsg", VenMsgNodeFromText)                                                               \
  ROW(u"VenPcAnsi", VenPcAnsiNodeFromText)                                                         \
  ROW(u"VenVt100", VenVt100NodeFromText)                                                           \
  ROW(u"VenVt100Plus", VenVt100PlusNodeFromText)                                                   \
  ROW(u"VenUtf8", VenUtf8NodeFromText)                                                             \
  ROW(u"UartFlowCtrl", UartFlowCtrlNodeFromText)                                                   \
  ROW(u"SAS", SASNodeFromText)                                                                     \
  ROW(u"SasEx", SasExNodeFromText)                                                                 \
  ROW(u"NVMe", NVMeNodeFromText)                                                                   \
  ROW(u"UFS", UFSNodeFromText)                                                                     \
  ROW(u"SD", SDNodeFromText)                                                                       \
  ROW(u"eMMC", EMMCNodeFromText)                                                                   \
  ROW(u"DebugPort", DebugPortNodeFromText)                                                         \
  ROW(u"MAC", MACNodeFromText)                                                                     \
  ROW(u"IPv4", IPv4NodeFromText)                                                                   \
  ROW(u"IPv6", IPv6NodeFromText)                                                                   \
  ROW(u"Uart", UartNodeFromText)
