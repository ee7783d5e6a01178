// Fixed-width types from the compiler's own predefined macros: the image target
// has no C library headers, and the host build uses the same definitions.
#pragma once

typedef __UINT8_TYPE__ UINT8;
typedef __UINT16_TYPE__ UINT16;
typedef __UINT32_TYPE__ UINT32;
typedef __UINT64_TYPE__ UINT64;
typedef __INT8_TYPE__ INT8;
typedef __INT16_TYPE__ INT16;
typedef __INT32_TYPE__ INT32;
typedef __INT64_TYPE__ INT64;
// Never `long`: it is 4 bytes on the image target.
typedef UINT64 UINTN;
typedef INT64 INTN;
typedef UINT8 BOOLEAN;
typedef char16_t CHAR16;
typedef char CHAR8;
typedef void VOID;

static_assert(sizeof(UINTN) == 8 && sizeof(void *) == 8, "x86-64 only");
static_assert(sizeof(CHAR16) == 2, "UTF-16 code units");

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// The Microsoft x64 convention in both builds, so host and image can call each other.
#define EFIAPI __attribute__((ms_abi))

// A helper kept out of line so that its callers share one copy: the image is
// held to a byte budget, and at -Os the compiler may still inline a small
// helper into each caller.
#define SHARED_COPY __attribute__((noinline))

#define OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)

// On what returns a status, so that none is dropped unseen: a deliberate drop
// is written (VOID). Only a warning, so both builds take it and the image's
// code stays the same; empty where the compiler lacks the attribute.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(nodiscard)
#define NODISCARD [[nodiscard]]
#endif
#endif
#ifndef NODISCARD
#define NODISCARD
#endif

typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4 && sizeof(EFI_IPv6_ADDRESS) == 16 &&
                  sizeof(EFI_MAC_ADDRESS) == 32,
              "address layout");
