// Version-info service: the version block a library file carries, read from
// the file itself (not from the loaded image), as the file versions of
// Windows libraries are. A block is a tree of named nodes: the root
// "VS_VERSION_INFO" with the binary version words, "StringFileInfo" with one
// string table per translation ("040904b0": language, code page, in hex) of
// named strings such as "FileVersion", and "VarFileInfo" with the binary
// "Translation" list of (language, code page) pairs of 16-bit words.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Bytes of the version block of the library file at `path`; 0 when the file
// cannot be read or carries no block.
uint32_t version_info_size(const std::string &path);

// Copies the block into `block` (`size` bytes, at least version_info_size);
// false when the file cannot be read or the block is not a well-formed tree.
bool version_info_read(const std::string &path, void *block, uint32_t size);

// A text value is UTF-16 on POSIX (`length` in units) and ANSI text on
// Windows (`length` in bytes), where VerQueryValueA copies it into the room
// behind the tree; the terminator is counted in either.
struct VersionValue {
  const void *data = nullptr;  // inside the block
  uint32_t length = 0;         // bytes of a binary value; characters of a text value
  bool text = false;
};

// The value of the node that `subBlock` names ("\\VarFileInfo\\Translation",
// "\\StringFileInfo\\040904b0\\FileVersion"; node names compare without regard
// to case); false when there is no such node or the block is malformed. On
// Windows the block must also have the room behind its tree that the blocks
// of version_info_read have, since a text value is written there. Never
// reads or writes outside the block.
bool version_info_query(const void *block, uint32_t size, const std::string &subBlock, VersionValue &out);

// A text value as ANSI text (UTF-8 on POSIX, the system's code page on
// Windows), up to its terminator.
std::string version_text(const VersionValue &value);

}  // namespace platform
