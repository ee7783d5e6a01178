// The number and address parsers that every node parser leans on. Each
// benchmark checks the value it parsed, so a parse that fails early (and is
// therefore fast) cannot pass for a quick one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_parse.h"

namespace {

// The comparison waits until the loop is over, so it adds nothing to the measured time; it sees
// the value of the last iteration.
void ParseUintAutoCase(benchmark::State &State, const CHAR16 *Text, UINTN Expected) {
  UINTN Value = 0;
  for (auto _ : State) {
    // Makes the pointer opaque to the optimizer, which could otherwise work out the parse of a
    // constant text once and leave an empty loop.
    benchmark::DoNotOptimize(Text);
    Value = ParseUintAuto(Text);
    benchmark::DoNotOptimize(Value);
  }
  if (Value != Expected) State.SkipWithError("ParseUintAuto gave another value");
}

void BM_ParseUintAutoDecimal(benchmark::State &State) {
  ParseUintAutoCase(State, u"1234567890", 1234567890u);
}
BENCHMARK(BM_ParseUintAutoDecimal);

void BM_ParseUintAutoHex(benchmark::State &State) {
  // The 0x prefix makes this the hexadecimal case. The value sets bit 31 yet still fits 32
  // unsigned bits.
  ParseUintAutoCase(State, u"0xFED00000", 0xFED00000u);
}
BENCHMARK(BM_ParseUintAutoHex);

// Taking Expected as a reference to an array of 16 lets only a full address compile, which the
// 16-byte memcmp relies on. Status and Address are overwritten by each iteration, so the check
// covers the last one.
void Ipv6Case(benchmark::State &State, const CHAR16 *Text, const uint8_t (&Expected)[16]) {
  EFI_IPv6_ADDRESS Address = {};
  EFI_STATUS Status = EFI_SUCCESS;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Text);
    Status = ParseIpv6Address(Text, &Address);
    benchmark::DoNotOptimize(Address);
  }
  if (Status != EFI_SUCCESS || std::memcmp(Address.Addr, Expected, 16) != 0) {
    State.SkipWithError("ParseIpv6Address gave another address");
  }
}

// Eight groups, no compression.
void BM_ParseIpv6AddressFull(benchmark::State &State) {
  // Groups are stored high byte first and short ones are padded: 370 becomes 03 70, and the two 0
  // groups fill bytes 6 to 9.
  static const uint8_t Expected[16] = {0x20, 0x01, 0x0d, 0xb8, 0x85, 0xa3, 0x00, 0x00,
                                       0x00, 0x00, 0x8a, 0x2e, 0x03, 0x70, 0x73, 0x34};
  Ipv6Case(State, u"2001:db8:85a3:0:0:8a2e:370:7334", Expected);
}
BENCHMARK(BM_ParseIpv6AddressFull);

// '::' and a prefix, as link-local addresses are usually written.
void BM_ParseIpv6AddressCompressed(benchmark::State &State) {
  // One group before the '::' and four after it leave three zero groups, bytes 2 to 7. The /64
  // must be accepted, but it has no place in the 16 bytes compared.
  static const uint8_t Expected[16] = {0xfe, 0x80, 0,    0,    0,    0,    0,    0,
                                       0x1c, 0x2b, 0x3a, 0xff, 0xfe, 0x4d, 0x5e, 0x6f};
  Ipv6Case(State, u"fe80::1c2b:3aff:fe4d:5e6f/64", Expected);
}
BENCHMARK(BM_ParseIpv6AddressCompressed);

void BM_ParseGuid(benchmark::State &State) {
  // Data1..Data3 little-endian, Data4 in text order.
  static const uint8_t Expected[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                       0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
  const CHAR16 *Text = u"0FC63DAF-8483-4772-8E79-3D69D8477DE4";
  EFI_GUID Guid = {};
  EFI_STATUS Status = EFI_SUCCESS;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Text);
    Status = ParseGuid(Text, &Guid);
    benchmark::DoNotOptimize(Guid);
  }
  if (Status != EFI_SUCCESS || std::memcmp(&Guid, Expected, 16) != 0) {
    State.SkipWithError("ParseGuid gave another GUID");
  }
}
BENCHMARK(BM_ParseGuid);

// State.range(0) bytes of hex data, as vendor nodes carry it.
void BM_ParseHexBytes(benchmark::State &State) {
  const size_t Bytes = static_cast<size_t>(State.range(0));
  static const char Digits[] = "0123456789abcdef";
  std::u16string Text;
  std::vector<uint8_t> Expected(Bytes);
  for (size_t Index = 0; Index < Bytes; Index++) {
    // The cast keeps the value modulo 256: indexes 0, 1 and 7 give 0x0B, 0x30 and 0x0E. As 37 is
    // odd, no value repeats within 256 bytes, so a misplaced byte shows up.
    Expected[Index] = static_cast<uint8_t>(Index * 37 + 11);
    // High digit first, so 0x0B is written as "0b".
    Text += static_cast<char16_t>(Digits[Expected[Index] >> 4]);
    Text += static_cast<char16_t>(Digits[Expected[Index] & 0xF]);
  }
  std::vector<uint8_t> Buffer(Bytes);
  EFI_STATUS Status = EFI_SUCCESS;
  for (auto _ : State) {
    Status = ParseHexBytes(Text.c_str(), Text.size(), Buffer.data(), Buffer.size());
    benchmark::DoNotOptimize(Buffer.data());
    // Together with the escaped data pointer, this forces the decoded bytes to be really stored in
    // each iteration.
    benchmark::ClobberMemory();
  }
  if (Status != EFI_SUCCESS || Buffer != Expected) {
    State.SkipWithError("ParseHexBytes gave other bytes");
  }
  // Throughput counts decoded bytes, half the number of digits read.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
}
BENCHMARK(BM_ParseHexBytes)->Arg(16)->Arg(256);

} // namespace
