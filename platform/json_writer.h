// A streaming JSON writer, the one both firmwares print their report with:
// ASCII only (other code points escaped), and a line break between tokens
// before a line grows past LineLimit, so no console line gets long. A string
// has no length limit; it is one token, never broken across lines.
#pragma once

#include "driver/firmware_services.h"

namespace platform {

struct JsonSink {
  VOID (*Write)(VOID *Context, const char *Text, UINTN Length);
  VOID *Context;
};

class JsonWriter {
public:
  static constexpr UINTN LineLimit = 120;
  static constexpr UINTN MaxDepth = 16;

  explicit JsonWriter(JsonSink Sink);

  VOID BeginObject();
  VOID EndObject();
  VOID BeginArray();
  VOID EndArray();
  VOID Key(const char *Name); // inside an object, before each value

  VOID Uint(UINT64 Value);
  VOID Bool(BOOLEAN Value);
  VOID Null();
  // UTF-8 text; a byte that starts no well-formed sequence reads as U+FFFD.
  VOID String(const char *Text);
  // UTF-16 text: a lone surrogate reads as the six characters \uDXXX, as the
  // tools' one-line escaping gives it, so every reader can parse the document.
  VOID String16(const CHAR16 *Text, UINTN Units);
  VOID HexBytes(const UINT8 *Bytes, UINTN Count); // "0A 1B ..." as dxesim prints bytes

  // A key and its value, in one call.
  VOID UintField(const char *Name, UINT64 Value);
  VOID BoolField(const char *Name, BOOLEAN Value);
  VOID StringField(const char *Name, const char *Text);

  // Ends the document with a line break; false when it was not well formed
  // (unbalanced, a value without a key, too deep).
  BOOLEAN Finish();

private:
  friend class JsonToken;
  VOID BeforeValue();
  VOID AfterValue();
  VOID Token(const char *Text, UINTN Length);
  VOID BreakFor(UINTN Length); // a line break first when Length does not fit
  VOID Raw(const char *Text, UINTN Length);
  VOID Open(char Bracket, BOOLEAN IsObject);
  VOID Close(char Bracket, BOOLEAN IsObject);

  JsonSink Sink_;
  UINTN Column_ = 0;
  UINTN Depth_ = 0;
  BOOLEAN IsObject_[MaxDepth + 1] = {};
  BOOLEAN HasItems_[MaxDepth + 1] = {};
  BOOLEAN AfterKey_ = FALSE;
  BOOLEAN Broken_ = FALSE;
  BOOLEAN Done_ = FALSE; // a complete top-level value was written
};

} // namespace platform
