// Conversion of the UEFI text form of device paths into binary paths.
#pragma once

#include "devicepath/device_path.h"

typedef EFI_DEVICE_PATH_PROTOCOL *(*DEVICE_NODE_PARSER_FUNCTION)(CHAR16 *ParamText);

struct DEVICE_NODE_PARSER {
  const CHAR16 *Keyword;
  DEVICE_NODE_PARSER_FUNCTION Parser;
};

// The keyword rows in table order, then a row of two nulls.
extern const DEVICE_NODE_PARSER mNodeParserTable[];

EFI_DEVICE_PATH_PROTOCOL *TextToDevicePath(const CHAR16 *TextDevicePath);
EFI_DEVICE_PATH_PROTOCOL *TextToDeviceNode(const CHAR16 *TextDeviceNode);
CHAR16 *NextParam(CHAR16 **List);
EFI_DEVICE_PATH_PROTOCOL *FilePathNodeFromText(const CHAR16 *TextDeviceNode);
