// Version blocks through the version library. The block that
// GetFileVersionInfoW fills holds the tree of the file's version resource
// and, behind it, as much room again, in which VerQueryValueA leaves the
// ANSI copy of each text value it is asked for: a text value's address lies
// behind the tree, a binary one's inside it. The file is opened by its wide
// name (the block is the same as through the A functions), so that a path
// the code page cannot spell is read too.
#include "platform/version_info.h"

#include <windows.h>

#include <cstring>
#include <string_view>

#include "platform/win32/file_paths.h"

namespace platform {
namespace {

constexpr uint32_t kNodeHeader = 6;  // length, value length, type: 16 bits each
constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
// Behind a tree of n bytes lies the room for its ANSI copies: the tree once
// more and a 4-byte mark.
constexpr uint32_t kRoomMark = 4;

uint16_t u16_at(const uint8_t *block, uint32_t offset) {
  return uint16_t(block[offset] | (uint16_t(block[offset + 1]) << 8));
}

// The length of the tree at the start of `block`, or 0 when the block is not
// one that VerQueryValueA may be given: its root must be "VS_VERSION_INFO",
// lie inside `size` and leave behind it the room the ANSI copies are written
// to. VerQueryValueA trusts the lengths it finds; this is what stands
// between a malformed block and a read or a write past `size`.
uint32_t tree_length(const void *block, uint32_t size) {
  if (block == nullptr || size < kNodeHeader) return 0;
  const auto *bytes = static_cast<const uint8_t *>(block);
  const uint32_t length = u16_at(bytes, 0);
  const uint32_t keyBytes = uint32_t(kRootKey.size() + 1) * 2;
  if (length < kNodeHeader + keyBytes || length > size || size - length < length + kRoomMark) return 0;
  for (uint32_t i = 0; i <= kRootKey.size(); ++i) {
    const char16_t wanted = i < kRootKey.size() ? kRootKey[i] : u'\0';
    if (u16_at(bytes, kNodeHeader + 2 * i) != wanted) return 0;
  }
  return length;
}

}  // namespace

uint32_t version_info_size(const std::string &path) {
  std::wstring file;
  if (!win32::wide_path(path, &file) || file.empty()) return 0;
  DWORD ignored = 0;
  return GetFileVersionInfoSizeW(file.c_str(), &ignored);
}

bool version_info_read(const std::string &path, void *block, uint32_t size) {
  std::wstring file;
  if (block == nullptr || !win32::wide_path(path, &file) || file.empty()) return false;
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block)) return false;
  return tree_length(block, size) != 0;
}

bool version_info_query(const void *block, uint32_t size, const std::string &subBlock, VersionValue &out) {
  const uint32_t tree = tree_length(block, size);
  if (tree == 0) return false;
  void *data = nullptr;
  UINT length = 0;
  // The block is the caller's own: VerQueryValueA writes its copies into it.
  if (!VerQueryValueA(const_cast<void *>(block), subBlock.c_str(), &data, &length)) return false;
  const auto *start = static_cast<const uint8_t *>(block);
  const auto *at = static_cast<const uint8_t *>(data);
  if (at < start || at > start + size) return false;
  const uint32_t offset = uint32_t(at - start);
  const bool text = offset >= tree;
  if (length > (text ? size : tree) - offset) return false;
  out.data = data;
  out.length = length;
  out.text = text;
  return true;
}

std::string version_text(const VersionValue &value) {
  if (value.data == nullptr || !value.text) return {};
  const auto *chars = static_cast<const char *>(value.data);
  return std::string(chars, strnlen(chars, value.length));
}

}  // namespace platform
