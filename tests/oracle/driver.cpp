// The driver as a host sees it: loaded by path, reached only through the
// table its setup entry fills.
#include <dlfcn.h>

#include <cstdlib>

#include "oracle/oracle.h"

namespace oracle {

namespace {

// Loads the driver once per process and turns the untyped table its setup entry fills into typed
// function pointers. LoadDriver keeps the outcome of load_once, which accepts the table only when
// no slot is empty and then has fill_table cast each one. OpenDocument works through that table:
// it creates a document, stores path and open flags as properties and only then calls DocOpen,
// which receives nothing but the document. The property helpers call the tag functions directly,
// not through the table.
template <typename Fn>
Fn slot(ZemIFProc *table, int index) {
  return reinterpret_cast<Fn>(table[index]);
}

// Each line pairs a slot index with a function type, and the cast checks neither. A wrong pair
// compiles and fails only when the function is called.
DriverTable fill_table(uint32_t version, ZemIFProc *t) {
  DriverTable d;
  d.version = version;
  d.New = slot<ZemTiffNewFn>(t, kSlotNew);
  d.New2 = slot<ZemTiffNew2Fn>(t, kSlotNew2);
  d.Free = slot<ZemTiffDocFn>(t, kSlotFree);
  d.Error = slot<ZemTiffDocFn>(t, kSlotError);
  d.DocOpen = slot<ZemTiffDocFn>(t, kSlotDocOpen);
  d.DocClose = slot<ZemTiffDocFn>(t, kSlotDocClose);
  d.DocTags = slot<ZemTiffDocTagsFn>(t, kSlotDocTags);
  d.DocPageCount = slot<ZemTiffDocFn>(t, kSlotDocPageCount);
  d.DocPageCheck = slot<ZemTiffDocPageCheckFn>(t, kSlotDocPageCheck);
  d.DocPageMove = slot<ZemTiffDocPageMoveFn>(t, kSlotDocPageMove);
  d.DocPageDelete = slot<ZemTiffDocPageDeleteFn>(t, kSlotDocPageDelete);
  d.PageOpen = slot<ZemTiffPageOpenFn>(t, kSlotPageOpen);
  d.PageReset = slot<ZemTiffPageFn>(t, kSlotPageReset);
  d.PageClose = slot<ZemTiffPageFn>(t, kSlotPageClose);
  d.PageTags = slot<ZemTiffPageTagsFn>(t, kSlotPageTags);
  d.PageRead = slot<ZemTiffPageReadFn>(t, kSlotPageRead);
  d.PageWrite = slot<ZemTiffPageWriteFn>(t, kSlotPageWrite);
  d.PageGetData = slot<ZemTiffPageGetDataFn>(t, kSlotPageGetData);
  d.GetName = slot<ZemTiffGetNameFn>(t, kSlotGetName);
  d.SetIOFns = slot<ZemTiffSetIOFnsFn>(t, kSlotSetIOFns);
  d.GetIOFns = slot<ZemTiffGetIOFnsFn>(t, kSlotGetIOFns);
  d.GetFormatCount = slot<ZemTiffGetFormatCountFn>(t, kSlotGetFormatCount);
  d.GetFormatName = slot<ZemTiffGetFormatNameFn>(t, kSlotGetFormatName);
  d.GetIOFnsW = slot<ZemTiffGetIOFnsFn>(t, kSlotGetIOFnsW);
  d.GetFormatNameW = slot<ZemTiffGetFormatNameFn>(t, kSlotGetFormatNameW);
  d.SetIOFnsW = slot<ZemTiffSetIOFnsFn>(t, kSlotSetIOFnsW);
  return d;
}

// `table` is filled only when `ok` is true; otherwise `why` holds the reason.
struct Loaded {
  bool ok = false;
  std::string why;
  DriverTable table;
};

Loaded load_once() {
  Loaded l;
  const char *path = std::getenv("ZEM_DRIVER_LIB");
  if (!path || !*path) {
    l.why = "ZEM_DRIVER_LIB is not set";
    return l;
  }
  // Never closed: the table's functions must outlive every test.
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror may return null, and building a string from null is undefined, so the path stands in
    // for the message.
    const char *e = dlerror();
    l.why = std::string("dlopen failed: ") + (e ? e : path);
    return l;
  }
  auto setup = reinterpret_cast<ZemIFSetupExFn>(dlsym(lib, "ZemIFSetupEx"));
  if (!setup) {
    l.why = "ZemIFSetupEx is not exported";
    return l;
  }
  // Zeroed first, so that a slot the setup entry does not fill is still null and is found by the
  // loop below.
  ZemIFProc table[kSlotCount] = {};
  uint32_t version = 0;
  int32_t rc = setup(&version, table, kSlotCount);
  // Only negative results are failures; zero and positive ones go on to the slot check.
  if (rc < 0) {
    l.why = "ZemIFSetupEx returned " + std::to_string(rc);
    return l;
  }
  for (int i = 0; i < kSlotCount; ++i) {
    if (!table[i]) {
      l.why = "slot " + std::to_string(i) + " left empty";
      return l;
    }
  }
  l.table = fill_table(version, table);
  l.ok = true;
  return l;
}

}  // namespace

const DriverTable *LoadDriver(std::string *why) {
  // The static is initialized on the first call only. A failure is kept like a success, so later
  // calls report the same reason without trying again, and the returned pointer stays valid for
  // the rest of the run.
  static const Loaded loaded = load_once();
  if (!loaded.ok) {
    if (why) *why = loaded.why;
    return nullptr;
  }
  return &loaded.table;
}

// A tag already in the list is changed in place. A new one gets its value before it is added, so a
// failed value never leaves a half-made tag in the list.
int32_t SetTextProperty(ZemtTagList *list, uint32_t id, const std::string &text) {
  ZemtTag *tag = ZemtTagListFind(list, id);
  bool added = false;
  if (!tag) {
    tag = ZemtTagNew(id, ZEMT_TYPE_ASCII, 0);
    if (!tag) return ZEMT_E_NOMEM;
    added = true;
  }
  int32_t rc = ZemtTagSetValues(tag, 0, ZEMT_TYPE_ASCII, 0, text.c_str());
  if (added) {
    if (rc != 0) {
      ZemtTagFree(tag);
      return rc;
    }
    rc = ZemtTagListAdd(list, tag);
    // A tag the list did not take still belongs to this function; after a successful add it must
    // not be freed here.
    if (rc != 0) ZemtTagFree(tag);
  }
  return rc;
}

int32_t SetLongProperty(ZemtTagList *list, uint32_t id, uint32_t value) {
  ZemtTag *tag = ZemtTagListFind(list, id);
  if (tag) return ZemtTagSetLong(tag, value);
  tag = ZemtTagNew(id, ZEMT_TYPE_LONG, 0);
  if (!tag) return ZEMT_E_NOMEM;
  int32_t rc = ZemtTagSetLong(tag, value);
  if (rc == 0) rc = ZemtTagListAdd(list, tag);
  // Reached only with a new tag, whether setting the value or adding it failed; in both cases the
  // list does not hold it.
  if (rc != 0) ZemtTagFree(tag);
  return rc;
}

int32_t OpenDocument(const DriverTable &table, const std::string &path, uint32_t openFlags, TiffDoc **doc) {
  *doc = nullptr;
  int32_t rc = table.New(doc);
  if (rc < 0 || !*doc) {
    *doc = nullptr;
    // A result that is no error but comes without a document is reported as lack of memory, so the
    // caller never sees success with a null document.
    return rc < 0 ? rc : kErrNoMemory;
  }
  ZemtTagList *tags = table.DocTags(*doc);
  // From here on a failure leaves the new document in *doc, and releasing it is up to the caller.
  if (!tags) return kErrMissingProperty;
  rc = SetTextProperty(tags, kPropPath, path);
  if (rc == 0) rc = SetLongProperty(tags, kPropOpenFlags, openFlags);
  if (rc != 0) return rc;
  return table.DocOpen(*doc);
}

}  // namespace oracle
