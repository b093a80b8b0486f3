// The libraries that only some runs call (libcurl and libcrypto for URLs,
// inih for a settings file, libelf for version queries) are opened when a
// run first needs them: neither the driver nor the tool names one among the
// libraries the loader brings in at start (the NEEDED entries of the
// dynamic section), which every process would otherwise pay for.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>

#include "fixtures/param_names.h"

namespace {

// The NEEDED entries of the dynamic section of `path`; empty when the file
// is no ELF file with one.
std::vector<std::string> NeededLibraries(const std::string &path) {
  std::vector<std::string> needed;
  if (elf_version(EV_CURRENT) == EV_NONE) return needed;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return needed;
  Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
  for (Elf_Scn *scn = elf == nullptr ? nullptr : elf_nextscn(elf, nullptr); scn != nullptr;
       scn = elf_nextscn(elf, scn)) {
    GElf_Shdr header;
    if (gelf_getshdr(scn, &header) == nullptr || header.sh_type != SHT_DYNAMIC || header.sh_entsize == 0) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    for (size_t k = 0; data != nullptr && k < header.sh_size / header.sh_entsize; ++k) {
      GElf_Dyn entry;
      if (gelf_getdyn(data, int(k), &entry) == nullptr || entry.d_tag != DT_NEEDED) continue;
      if (const char *name = elf_strptr(elf, header.sh_link, entry.d_un.d_val)) needed.emplace_back(name);
    }
  }
  if (elf != nullptr) elf_end(elf);
  close(fd);
  return needed;
}

struct BinaryCase {
  const char *name;
  std::string (*path)();
};

const BinaryCase kBinaries[] = {
    {"driver", [] { return std::string(std::getenv("ZEM_DRIVER_LIB") ? std::getenv("ZEM_DRIVER_LIB") : ""); }},
    {"tool", [] { return std::string(ZEM_BUILD_DIR) + "/zemtiff"; }},
};

class StartLibraries : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(StartLibraries, LeaveOutWhatOnlySomeRunsCall) {
  const std::string path = GetParam().path();
  ASSERT_FALSE(path.empty()) << "ZEM_DRIVER_LIB names the driver under test";
  const std::vector<std::string> needed = NeededLibraries(path);
  ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end())
      << "the dynamic section of " << path << " was read";
  for (const char *later : {"libcurl.so.4", "libcrypto.so.3", "libssl.so.3", "libinih.so.1", "libelf.so.1"}) {
    EXPECT_EQ(std::find(needed.begin(), needed.end(), later), needed.end()) << later;
  }
}

INSTANTIATE_TEST_SUITE_P(Binaries, StartLibraries, ::testing::ValuesIn(kBinaries), fixtures::ParamName());

}  // namespace
