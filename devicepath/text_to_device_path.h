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
// The splitter of TextToDevicePath: the next node text at *Cursor (writable),
// ended in place by a terminator, with *Cursor moved past it and *End set to
// what ended it (0, ',' or '/'). Null at the end of the text, or at
// unbalanced parentheses, which end it too.
CHAR16 *NextNodeText(CHAR16 **Cursor, CHAR16 *End);
EFI_DEVICE_PATH_PROTOCOL *FilePathNodeFromText(const CHAR16 *TextDeviceNode);
