// The documents of the memory I/O module and the handles open on them, for
// the whole process. Every operation takes the store's lock, so handles on
// one document may be used from different threads; results are the driver's
// codes (zemiftif.h), as the module's entries return them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zemramn {

// Access asked for, and the sharing a handle allows to the others.
enum : uint32_t { kRead = 1, kWrite = 2 };

struct Document {
  std::vector<uint8_t> bytes;
  bool readOnly = false;
};

struct OpenDocument {
  std::shared_ptr<Document> document;
  uint32_t access = 0;
  uint32_t share = 0;
  bool writeRefused = false;  // opened for writing while the document was read-only
  uint32_t position = 0;
};

class Store {
 public:
  // A new handle with read and write access (read only with `readOnly`) on
  // the document `name`, emptied when it exists, refused then with `exclusive`.
  int32_t create(const std::u16string &name, bool exclusive, bool readOnly);
  int32_t open(const std::u16string &name, uint32_t access, uint32_t share);
  int32_t close(int32_t handle);
  int32_t write(int32_t handle, const void *buffer, uint32_t count);
  int32_t read(int32_t handle, void *buffer, uint32_t count);
  int32_t seek(int32_t handle, int32_t offset, int32_t origin);
  int32_t remove(const std::u16string &name);

 private:
  // Under the lock: whether a handle with `access` and `share` may open
  // `document` beside the handles open on it.
  bool shares_with(const Document *document, uint32_t access, uint32_t share) const;
  bool is_open(const Document *document) const;
  // Under the lock: the new handle, or 0 when every handle is taken.
  int32_t add_handle(OpenDocument open);
  OpenDocument *find(int32_t handle);

  std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<Document>> documents_;
  std::map<int32_t, OpenDocument> handles_;
  int32_t next_ = 1;
};

// The process's store.
Store &TheStore();

}  // namespace zemramn
