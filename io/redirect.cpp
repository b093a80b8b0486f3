// The redirect table and the loading of its modules. Each entry is settled
// once per process: loaded with a table, failed (never retried), or loaded
// without a table (its paths are ordinary paths, and it is not asked again).
#include "io/redirect.h"

#include <mutex>
#include <string>
#include <string_view>

#include "io/io_file.h"
#include "platform/modules.h"
#include "platform/text.h"

namespace {

// Below this version a module's table is refused: the path-taking entries of
// version 3 take ANSI paths, of version 4 wide ones.
constexpr uint32_t kOldestTableVersion = kIOFnsAnsi;

RedirectEntry g_redirect_table[] = {
    {u"mem:", u"zemramn", 0, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// Documents are opened from any thread; an entry is settled under the lock,
// so two first paths load its module once.
std::mutex g_mutex;

using GetIOFuncs = const IOFns *(*)();

const IOFns *module_table(platform::Module *module) {
  auto get = reinterpret_cast<GetIOFuncs>(platform::module_entry(module, "RIOGetIOFuncsW"));
  if (get == nullptr) get = reinterpret_cast<GetIOFuncs>(platform::module_entry(module, "RIOGetIOFuncs"));
  return get == nullptr ? nullptr : get();
}

void settle(RedirectEntry &entry) {
  if (entry.module != nullptr || entry.loadFailed) return;
  entry.module = platform::module_load(platform::utf16_to_path(entry.moduleName));
  if (entry.module == nullptr) {
    entry.loadFailed = 1;
    return;
  }
  entry.table = module_table(entry.module);
  if (entry.table != nullptr && (entry.table->version & 0xFFFFu) < kOldestTableVersion) {
    platform::module_free(entry.module);
    entry.loadFailed = 1;
    entry.module = nullptr;
    entry.table = nullptr;
  }
}

}  // namespace

RedirectEntry *RedirectFind(const char16_t *path) {
  if (path == nullptr) return nullptr;
  const std::u16string_view text(path);
  for (RedirectEntry *entry = g_redirect_table; entry->prefix != nullptr; ++entry) {
    if (text.starts_with(entry->prefix)) return entry;
  }
  return nullptr;
}

RedirectEntry *RedirectResolve(IOFile *record, const char16_t *path) {
  RedirectEntry *entry = RedirectFind(path);
  if (entry == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  settle(*entry);
  if (entry->table == nullptr) return nullptr;
  if (record != nullptr) record->redirect = entry;
  return entry;
}

void RedirectResetForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (RedirectEntry *entry = g_redirect_table; entry->prefix != nullptr; ++entry) {
    platform::module_free(entry->module);
    entry->loadFailed = 0;
    entry->module = nullptr;
    entry->table = nullptr;
  }
}
