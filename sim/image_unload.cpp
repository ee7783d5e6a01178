/*
 * Retires the address range of an unloaded driver image and deals with what still points into it.
 * UnloadFailedImage closes the image and then calls Firmware::UnloadImage, which records the range
 * in Unloaded_ and takes out protocol interfaces inside it. RefuseUnloadedNotify later looks in
 * the same list before an event's notify function is called.
 */
#include "sim/image_unload.h"

#include <cstdio>

namespace sim {

std::string ImageOffsetText(const Firmware::UnloadedImage &Image, const void *Address) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "image+0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<uint64_t>(Address) - Image.Base));
  return Text;
}

void UnloadFailedImage(Firmware &Fw, LoadedImage &Image, EFI_HANDLE Handle,
                       const std::string &Name) {
  // Base() and Size() still answer after Unload(), so the next line can pass the old range on.
  Image.Unload();
  Fw.UnloadImage(Handle, Image.Base(), Image.Size(), Name);
}

void Firmware::UnloadImage(EFI_HANDLE Handle, const void *Base, size_t Size,
                           const std::string &Name) {
  UnloadedImage Gone;
  Gone.Handle = Handle;
  Gone.Base = reinterpret_cast<uint64_t>(Base);
  Gone.Size = Size;
  Gone.Name = Name;
  // The range must be in the list before the loop, because UnloadedImageAt searches Unloaded_ and
  // would not find this image otherwise.
  Unloaded_.push_back(Gone);
  // An interface inside the image would hand out unmapped memory.
  for (auto &Record : Protocols_.ProtocolObjects_) {
    if (!Record->Installed || UnloadedImageAt(Record->Interface) == nullptr) continue;
    const char *Known = KnownGuidName(Record->Protocol);
    RecordError("protocol " + (Known ? std::string(Known) : FormatGuid(Record->Protocol)) +
                " left installed by the unloaded image " + Name + ": its interface is at " +
                ImageOffsetText(Gone, Record->Interface) + "; taken out");
    // cannot fail: the record is installed and passed as it stands
    (VOID) Protocols_.UninstallCore(Record->Handle, &Record->Protocol, Record->Interface);
  }
}

const Firmware::UnloadedImage *Firmware::UnloadedImageAt(const void *Address) const {
  const uint64_t At = reinterpret_cast<uint64_t>(Address);
  for (const UnloadedImage &Gone : Unloaded_) {
    // Subtracting avoids the overflow that Base + Size could have. With Base 0x10000 and Size
    // 0x3000, 0x12FFF matches and 0x13000 does not.
    if (At >= Gone.Base && At - Gone.Base < Gone.Size) return &Gone;
  }
  return nullptr;
}

// True means the error is recorded and the caller must not call the notify function.
bool Firmware::RefuseUnloadedNotify(const EventState &Event) {
  const void *Notify = reinterpret_cast<const void *>(Event.Notify);
  const UnloadedImage *Gone = UnloadedImageAt(Notify);
  if (Gone == nullptr) return false;
  RecordError("event #" + std::to_string(Event.Serial) + " (" + Event.CreatedBy +
              ") was signalled, but its notify function at " + ImageOffsetText(*Gone, Notify) +
              " lies in the unloaded image " + Gone->Name + ": not called");
  return true;
}

} // namespace sim
