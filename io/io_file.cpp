#include "io/io_file.h"

#include <new>

#include "platform/files.h"
#include "platform/modules.h"

IOFile *IOFileAllocate() {
  IOFile *record = new (std::nothrow) IOFile{};
  if (record == nullptr) platform::set_last_error(platform::kErrorNotEnoughMemory);
  return record;
}

void IOFileRelease(IOFile *record) {
  if (record == nullptr) return;
  if (record->netModule != nullptr) platform::module_free(record->netModule);
  delete record;
}
