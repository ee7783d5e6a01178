// fvbuild IMAGE FFS FV: wraps the driver image in its FFS file and that file
// in a firmware volume. Run by the build after each link of the image.
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/ffs_writer.h"

namespace {

bool WriteFile(const std::string &Path, const fvtools::Bytes &Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return static_cast<bool>(Out);
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc != 4) {
    std::cerr << "usage: fvbuild IMAGE.efi OUT.ffs OUT.fv\n";
    return 2;
  }
  std::ifstream In(Argv[1], std::ios::binary);
  if (!In) {
    std::cerr << "fvbuild: cannot read " << Argv[1] << "\n";
    return 1;
  }
  const fvtools::Bytes Image((std::istreambuf_iterator<char>(In)),
                             std::istreambuf_iterator<char>());
  const fvtools::Bytes File = fvtools::BoardPolicyFfs(Image);
  if (Image.empty() || File.empty()) {
    std::cerr << "fvbuild: " << Argv[1] << " is empty or too large for an FFS file\n";
    return 1;
  }
  if (!WriteFile(Argv[2], File) || !WriteFile(Argv[3], fvtools::BuildFirmwareVolume({File}))) {
    std::cerr << "fvbuild: cannot write " << Argv[2] << " or " << Argv[3] << "\n";
    return 1;
  }
  return 0;
}
