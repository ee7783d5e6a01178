// The parameters of every service in platform/service_list.h, declared once: what
// each one is, the alignment its type needs where the service reads or writes
// through it, and whether null is refused. The simulator checks an image's
// arguments against it before a service runs and logs them by it; the
// comparison of the two firmwares reads it from the table the build writes.
#pragma once

#include "platform/services.h"

namespace platform {

enum class ArgKind : UINT8 {
  Value,   // passed by value, or a pointer the service never reads (a handle, a context)
  Pointer, // read or written in place; logged as the pointer
  Guid,    // const EFI_GUID *; logged as the pointer and the GUID
  Text,    // const CHAR16 *, read up to its null; logged as the pointer and the text
  Pointee, // an in/out UINTN or address; logged by the value it holds on entry
};

enum class ArgNull : UINT8 { Allowed, Refused };

struct ArgDecl {
  const char *Name = nullptr; // as the service's parameter is named
  ArgKind Kind = ArgKind::Value;
  UINT8 Align = 1; // for the pointer kinds
  ArgNull Null = ArgNull::Allowed;
};

constexpr UINTN MaxServiceArgs = 7;

struct ServiceArgs {
  Service Id;
  ArgDecl Args[MaxServiceArgs];
  // Past the declared ones, (EFI_GUID *, VOID *) pairs up to a null GUID.
  bool GuidPairs = false;
};

// The declaration of Id; every listed service has one.
const ServiceArgs &ArgsOf(Service Id);

// The declaration of argument Index of Id, counting the GUID pairs of a
// variadic service; null past the last one.
const ArgDecl *ArgOf(Service Id, UINTN Index);

} // namespace platform
