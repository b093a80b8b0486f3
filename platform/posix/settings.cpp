// Private-profile reads over an INI file parsed by inih (opened at the first
// file there is to read). Section and key names match without regard to
// case, as GetPrivateProfileString does; the first occurrence of a key wins.
#include "platform/settings_value.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <ini.h>

#include "platform/posix/system_library.h"

namespace platform {
namespace {

constexpr const char *kFileName = "ZEMSUITE.INI";

bool file_exists(const std::string &path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string home_directory() {
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd *account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
    return account->pw_dir;
  }
  return {};
}

std::string config_directory() {
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
  std::string home = home_directory();
  return home.empty() ? std::string{} : home + "/.config";
}

// The first of the candidate files that exists, or "".
std::string profile_path() {
  if (const char *env = std::getenv("ZEMSUITE_INI"); env != nullptr && file_exists(env)) return env;
  if (std::string dir = config_directory(); !dir.empty()) {
    std::string path = dir + "/" + kFileName;
    if (file_exists(path)) return path;
  }
  std::string system_path = std::string("/etc/") + kFileName;
  return file_exists(system_path) ? system_path : std::string{};
}

struct Lookup {
  const char *section;
  const char *key;
  std::optional<std::string> value;
};

// A value in matching quotes is read without them, as the profile reader of
// Windows does.
std::string unquoted(const char *value) {
  std::string text = value != nullptr ? value : "";
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

int on_entry(void *user, const char *section, const char *name, const char *value) {
  auto *lookup = static_cast<Lookup *>(user);
  try {
    if (!lookup->value && strcasecmp(section, lookup->section) == 0 && strcasecmp(name, lookup->key) == 0)
      lookup->value = unquoted(value);
  } catch (...) {
    return 0;  // no exception may unwind through the parser
  }
  return 1;  // keep going: a malformed line later on must not hide the value
}

// Lines are handed to the parser without their leading blanks: an indented
// key is a key, not the continuation of the one before it.
char *read_line(char *line, int size, void *stream) {
  char *got = std::fgets(line, size, static_cast<FILE *>(stream));
  if (got == nullptr) return nullptr;
  size_t blanks = std::strspn(line, " \t");
  if (blanks != 0) std::memmove(line, line + blanks, std::strlen(line + blanks) + 1);
  return line;
}

// inih is opened when a settings file is there to read, which most
// installations never have, rather than at the start of every process.
decltype(&::ini_parse_stream) parse_stream() {
  static const auto loaded = [] {
    decltype(&::ini_parse_stream) parse = nullptr;
    void *library = system_library::open("libinih.so.1");
    if (library != nullptr && !system_library::find(library, "ini_parse_stream", &parse)) {
      system_library::close(library);
    }
    return parse;
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> profile_value(const char *section, const char *key) {
  std::string path = profile_path();
  if (path.empty()) return std::nullopt;
  const auto parse = parse_stream();
  if (parse == nullptr) return std::nullopt;
  FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  Lookup lookup{section, key, std::nullopt};
  parse(read_line, file, on_entry, &lookup);
  std::fclose(file);
  return lookup.value;
}

}  // namespace platform
