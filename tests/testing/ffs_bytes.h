// Helpers for tests that take PI firmware storage apart: typed access to a
// header inside a byte vector, the sums the headers carry, and resealing a
// header after a test has changed it on purpose.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "uefi/pi_firmware_volume.h"

namespace testing_env {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

template <typename T> T Get(const Bytes &Data, size_t Offset = 0) {
  T Value;
  std::memcpy(&Value, Data.data() + Offset, sizeof(T));
  return Value;
}

template <typename T> void Put(Bytes &Data, const T &Value, size_t Offset = 0) {
  std::memcpy(Data.data() + Offset, &Value, sizeof(T));
}

inline uint32_t Size24(const UINT8 Size[3]) {
  return Size[0] | Size[1] << 8 | uint32_t{Size[2]} << 16;
}

inline void SetSize24(UINT8 Size[3], uint32_t Value) {
  Size[0] = static_cast<UINT8>(Value);
  Size[1] = static_cast<UINT8>(Value >> 8);
  Size[2] = static_cast<UINT8>(Value >> 16);
}

inline uint8_t ByteSum(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t I = 0; I < Size; I++)
    Sum = static_cast<uint8_t>(Sum + Data[I]);
  return Sum;
}

inline uint16_t WordSum(const uint8_t *Data, size_t Size) {
  uint16_t Sum = 0;
  for (size_t I = 0; I + 1 < Size; I += 2)
    Sum = static_cast<uint16_t>(Sum + (Data[I] | Data[I + 1] << 8));
  return Sum;
}

// The FFS header at Offset gets a header checksum that fits its bytes again.
inline void ResealFile(Bytes &Data, size_t Offset = 0) {
  EFI_FFS_FILE_HEADER H = Get<EFI_FFS_FILE_HEADER>(Data, Offset);
  const UINT8 File = H.IntegrityCheck.File, State = H.State;
  H.IntegrityCheck.Header = 0;
  H.IntegrityCheck.File = 0;
  H.State = 0;
  H.IntegrityCheck.Header =
      static_cast<UINT8>(0x100 - ByteSum(reinterpret_cast<const uint8_t *>(&H), sizeof(H)));
  H.IntegrityCheck.File = File;
  H.State = State;
  Put(Data, H, Offset);
}

// The volume header gets a checksum that fits its bytes again.
inline void ResealVolume(Bytes &Data) {
  EFI_FIRMWARE_VOLUME_HEADER H = Get<EFI_FIRMWARE_VOLUME_HEADER>(Data);
  H.Checksum = 0;
  Put(Data, H);
  H.Checksum = static_cast<UINT16>(0x10000 - WordSum(Data.data(), H.HeaderLength));
  Put(Data, H);
}

} // namespace testing_env
