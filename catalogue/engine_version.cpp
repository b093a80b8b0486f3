// The engine's file version, read from the version block of the library file
// that the loaded engine was loaded from. Which failures let a catalogue call
// go on and which stop it matters to the host: a library without any version
// block (or none loaded) is taken on trust, a block that is present but
// unusable is reported like an old library.
#include "catalogue/engine_version.h"

#include <climits>
#include <cstdio>

#include "catalogue/texts.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/version_info.h"
#include "support/memory.h"
#include "zemiftif.h"

namespace catalogue {
namespace {

constexpr uint32_t kZeroFilled = 1;

EngineVersion version;
std::string engineModule = kEngineModule;

// Digits fold into the number; the number of a part ends at its first other
// character, and saturates rather than wrapping.
int32_t number_of(const std::string &text, size_t begin, size_t end) {
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return int32_t(value);
}

void parse_file_version(const std::string &text) {
  size_t dot = text.find('.');
  version.major = number_of(text, 0, dot == std::string::npos ? text.size() : dot);
  if (dot == std::string::npos) return;
  size_t next = text.find('.', dot + 1);
  version.minor = number_of(text, dot + 1, next == std::string::npos ? text.size() : next);
}

std::string engine_file_path() {
  platform::Module *engine = platform::module_find_loaded(engineModule);
  if (engine == nullptr) return {};
  std::string path = platform::module_file_path(engine);
  platform::module_free(engine);
  return path;
}

// The rest of the reading, with the block in hand; leaves the pair as the
// step that stopped it says.
void read_block(const void *block, uint32_t size) {
  platform::VersionValue translation;
  if (!platform::version_info_query(block, size, "\\VarFileInfo\\Translation", translation)) {
    version.minor = -1;
    return;
  }
  if (translation.length < 4) return;  // an empty list: no usable version
  const auto *words = static_cast<const uint8_t *>(translation.data);
  unsigned language = unsigned(words[0] | words[1] << 8);
  unsigned codePage = unsigned(words[2] | words[3] << 8);
  char subBlock[kPathChars];
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
  platform::VersionValue fileVersion;
  if (!platform::version_info_query(block, size, subBlock, fileVersion)) {
    version.minor = -1;
    return;
  }
  if (fileVersion.length == 0) return;
  parse_file_version(platform::version_text(fileVersion));
}

std::string version_phrase() {
  std::string phrase = version.major == 0 && version.minor == 0
                           ? format_text(text_for("has no version information"), {})
                           : format_text(text_for("is version %d.%d"), {version.major, version.minor});
  char buffer[kPhraseChars];
  copy_cut(phrase, buffer, sizeof buffer);
  return buffer;
}

void warn(const std::string &driverName) {
  std::string message = format_text(text_for("Couldn't load file driver for %s files."), {driverName});
  message += "\n";
  message += format_text(text_for("It requires a ZEMTIFF library of version %d.%d or newer."),
                         {kRequiredMajor, kRequiredMinor});
  message += "\n";
  message += format_text(text_for("The loaded version of ZEMTIFF %s."), {version_phrase()});
  message += "\n";
  message += format_text(text_for("You may receive this warning for other file drivers also."), {});
  char buffer[kMessageChars];
  copy_cut(message, buffer, sizeof buffer);
  platform::message_box_show(text_for("Can't load file driver"), buffer,
                             platform::kBoxOk | platform::kBoxIconExclamation);
}

}  // namespace

void EngineVersionRead() {
  version = {0, 0};
  std::string path = engine_file_path();
  uint32_t size = path.empty() ? 0 : platform::version_info_size(path);
  void *block = size == 0 ? nullptr : MemAlloc(size, kZeroFilled);
  if (block == nullptr) {
    version.minor = -1;
    return;
  }
  if (platform::version_info_read(path, block, size)) read_block(block, size);
  MemFree(block);
}

int32_t EngineVersionCheck() {
  if (version.major == -1 && version.minor == -1) {
    EngineVersionRead();
  }
  if (version.major == 0 && version.minor == -1) return 0;
  if (version.major > kRequiredMajor || (version.major == kRequiredMajor && version.minor >= kRequiredMinor)) {
    return 0;
  }
  warn(localised_driver_name());
  return kErrEngineTooOld;
}

EngineVersion engine_version() { return version; }

void reset_engine_version_for_tests(const std::string &moduleName) {
  version = {};
  engineModule = moduleName.empty() ? kEngineModule : moduleName;
}

}  // namespace catalogue
