// Version blocks of library files. The build links the block into a section
// of its own, ".zem_version", which is found through the file's section
// table (libelf reads the container); the block itself is a tree of nodes,
// each 32-bit aligned from the block's start:
//   u16 length (the node with its children), u16 value length, u16 type
//   (1: text, the value length counts UTF-16 units; 0: binary, bytes),
//   the key as a terminated UTF-16 text, padding, the value, padding,
//   then the children up to the node's length.
// Every length is checked against the room of its parent; a node that does
// not fit ends the walk.
#include "platform/version_info.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <utf8.h>

#include "platform/posix/system_library.h"

namespace platform {
namespace {

constexpr const char *kSectionName = ".zem_version";
constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
constexpr size_t kLargestBlock = 1 << 20;
constexpr uint32_t kNodeHeader = 6;

// ---- the section, through libelf -------------------------------------------

// libelf is opened at the first version read, which few runs make (the
// engine check of the format entries, a host's version query), rather than
// at the start of every process that loads the driver.
struct ElfApi {
  decltype(&::elf_version) version = nullptr;
  decltype(&::elf_begin) begin = nullptr;
  decltype(&::elf_end) end = nullptr;
  decltype(&::elf_kind) kind = nullptr;
  decltype(&::elf_getshdrstrndx) getshdrstrndx = nullptr;
  decltype(&::elf_nextscn) nextscn = nullptr;
  decltype(&::gelf_getshdr) getshdr = nullptr;
  decltype(&::elf_strptr) strptr = nullptr;
  decltype(&::elf_rawdata) rawdata = nullptr;
};

// The entries, set up for the ELF version of the headers; null when libelf
// or an entry of it is missing, and then no file has a version block.
const ElfApi *elf_api() {
  static const ElfApi *const loaded = [] () -> const ElfApi * {
    using system_library::find;
    static ElfApi api;
    void *library = system_library::open("libelf.so.1");
    if (library == nullptr) return nullptr;
    if (find(library, "elf_version", &api.version) && find(library, "elf_begin", &api.begin) &&
        find(library, "elf_end", &api.end) && find(library, "elf_kind", &api.kind) &&
        find(library, "elf_getshdrstrndx", &api.getshdrstrndx) && find(library, "elf_nextscn", &api.nextscn) &&
        find(library, "gelf_getshdr", &api.getshdr) && find(library, "elf_strptr", &api.strptr) &&
        find(library, "elf_rawdata", &api.rawdata) && api.version(EV_CURRENT) != EV_NONE) {
      return &api;
    }
    system_library::close(library);
    return nullptr;
  }();
  return loaded;
}

class ElfFile {
 public:
  explicit ElfFile(const std::string &path) : api_(elf_api()) {
    if (api_ == nullptr) return;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    elf_ = api_->begin(fd_, ELF_C_READ, nullptr);
  }
  ~ElfFile() {
    if (elf_ != nullptr) api_->end(elf_);
    if (fd_ >= 0) close(fd_);
  }
  ElfFile(const ElfFile &) = delete;
  ElfFile &operator=(const ElfFile &) = delete;

  // The bytes of the version section, or nothing.
  std::optional<std::string_view> version_section() const {
    if (elf_ == nullptr || api_->kind(elf_) != ELF_K_ELF) return std::nullopt;
    size_t names = 0;
    if (api_->getshdrstrndx(elf_, &names) != 0) return std::nullopt;
    for (Elf_Scn *scn = api_->nextscn(elf_, nullptr); scn != nullptr; scn = api_->nextscn(elf_, scn)) {
      GElf_Shdr header;
      if (api_->getshdr(scn, &header) == nullptr || header.sh_type != SHT_PROGBITS) continue;
      const char *name = api_->strptr(elf_, names, header.sh_name);
      if (name == nullptr || std::strcmp(name, kSectionName) != 0) continue;
      Elf_Data *data = api_->rawdata(scn, nullptr);
      if (data == nullptr || data->d_buf == nullptr) return std::nullopt;
      return std::string_view(static_cast<const char *>(data->d_buf), data->d_size);
    }
    return std::nullopt;
  }

 private:
  const ElfApi *api_;
  int fd_ = -1;
  Elf *elf_ = nullptr;
};

// ---- the tree -----------------------------------------------------------------

struct Node {
  uint32_t end = 0;  // past the node's last byte
  uint16_t valueLength = 0;
  bool text = false;
  std::u16string key;
  uint32_t value = 0;     // offset of the value
  uint32_t children = 0;  // offset of the first child
};

uint32_t align4(uint64_t offset) { return uint32_t((offset + 3) & ~uint64_t(3)); }

uint16_t u16_at(const uint8_t *block, uint32_t offset) {
  return uint16_t(block[offset] | (uint16_t(block[offset + 1]) << 8));
}

// The node at `at`, which must lie wholly before `limit`.
std::optional<Node> node_at(const uint8_t *block, uint32_t at, uint32_t limit) {
  if (at > limit || limit - at < kNodeHeader) return std::nullopt;
  uint16_t length = u16_at(block, at);
  if (length < kNodeHeader || length > limit - at) return std::nullopt;
  Node node;
  node.end = at + length;
  node.valueLength = u16_at(block, at + 2);
  node.text = u16_at(block, at + 4) == 1;
  uint32_t pos = at + kNodeHeader;
  for (;; pos += 2) {
    if (node.end - pos < 2) return std::nullopt;  // the key runs past the node
    char16_t unit = char16_t(u16_at(block, pos));
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  node.value = align4(pos + 2);
  uint64_t valueBytes = node.text ? uint64_t(node.valueLength) * 2 : node.valueLength;
  if (node.value > node.end || valueBytes > node.end - node.value) return std::nullopt;
  uint32_t afterValue = align4(node.value + valueBytes);
  node.children = afterValue < node.end ? afterValue : node.end;
  return node;
}

bool same_key(const std::u16string &key, const std::u16string &wanted) {
  if (key.size() != wanted.size()) return false;
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < key.size(); ++i) {
    if (fold(key[i]) != fold(wanted[i])) return false;
  }
  return true;
}

std::optional<Node> child_named(const uint8_t *block, const Node &parent, const std::u16string &name) {
  uint32_t pos = parent.children;
  while (parent.end > pos && parent.end - pos >= kNodeHeader) {
    std::optional<Node> child = node_at(block, pos, parent.end);
    if (!child) return std::nullopt;
    if (same_key(child->key, name)) return child;
    pos = align4(child->end);
  }
  return std::nullopt;
}

std::vector<std::u16string> path_parts(const std::string &subBlock) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= subBlock.size()) {
    size_t end = subBlock.find('\\', start);
    if (end == std::string::npos) end = subBlock.size();
    if (end > start) {
      std::string part = utf8::replace_invalid(subBlock.substr(start, end - start));
      parts.push_back(utf8::utf8to16(part));
    }
    start = end + 1;
  }
  return parts;
}

std::optional<Node> root_of(const void *block, uint32_t size) {
  if (block == nullptr) return std::nullopt;
  std::optional<Node> root = node_at(static_cast<const uint8_t *>(block), 0, size);
  if (!root || root->key != kRootKey) return std::nullopt;
  return root;
}

}  // namespace

uint32_t version_info_size(const std::string &path) {
  ElfFile file(path);
  std::optional<std::string_view> section = file.version_section();
  if (!section || section->empty() || section->size() > kLargestBlock) return 0;
  return uint32_t(section->size());
}

bool version_info_read(const std::string &path, void *block, uint32_t size) {
  if (block == nullptr) return false;
  ElfFile file(path);
  std::optional<std::string_view> section = file.version_section();
  if (!section || section->size() > size) return false;
  std::memcpy(block, section->data(), section->size());
  return root_of(block, uint32_t(section->size())).has_value();
}

bool version_info_query(const void *block, uint32_t size, const std::string &subBlock, VersionValue &out) {
  std::optional<Node> node = root_of(block, size);
  if (!node) return false;
  const auto *bytes = static_cast<const uint8_t *>(block);
  try {
    for (const std::u16string &part : path_parts(subBlock)) {
      node = child_named(bytes, *node, part);
      if (!node) return false;
    }
  } catch (const std::exception &) {
    return false;
  }
  out.data = bytes + node->value;
  out.length = node->valueLength;
  out.text = node->text;
  return true;
}

std::string version_text(const VersionValue &value) {
  if (value.data == nullptr || !value.text) return {};
  const auto *bytes = static_cast<const uint8_t *>(value.data);
  std::u16string units;
  for (uint32_t i = 0; i < value.length; ++i) {
    char16_t unit = char16_t(u16_at(bytes, i * 2));
    if (unit == 0) break;
    units.push_back(unit);
  }
  try {
    return utf8::utf16to8(units);
  } catch (const std::exception &) {
    return {};
  }
}

}  // namespace platform
