/* A host that knows only the installed headers: it loads the driver file,
 * takes the entry table from the setup entries, makes handles and works a
 * local file through the default I/O functions the driver hands out.
 *
 *   consumer SCRATCH_DIR        (the driver file is built in as ZEM_DRIVER_FILE) */
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>

#include "zemiftif.h"
#include "zemtiffn.h"

/* Loads the driver at run time and exercises it purely through function pointers. The setup entry
   is first checked against the driver's exported names for several slot counts; a full table then
   supplies the calls that make handles, list properties and fetch the two I/O function tables,
   which in turn work real files in the scratch directory. Failed checks are counted in shared
   counters and mostly do not stop the run, so main decides the exit status at the end. */
static int failures = 0;
static int checks = 0;

/* The condition is evaluated exactly once, so calls with side effects can sit inside it. The
   arguments after it are passed to fprintf as format and values, so each use needs at least a
   format string. */
#define CHECK(cond, ...)                                                 \
  do {                                                                   \
    ++checks;                                                            \
    if (!(cond)) {                                                       \
      ++failures;                                                        \
      fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                      \
      fputc('\n', stderr);                                               \
    }                                                                    \
  } while (0)

/* Exceeds the largest slot count passed, 100, so writes beyond the named slots are still caught
   inside the array. */
#define HOST_SLOTS 110
/* Indexed by slot number and used for symbol lookup, so the order must follow the slot constants
   and the spelling must match the exports. */
static const char *const kSlotNames[kSlotCount] = {"ZemTiffNew",
                                                   "ZemTiffNew2",
                                                   "ZemTiffFree",
                                                   "ZemTiffError",
                                                   "ZemTiffDocOpen",
                                                   "ZemTiffDocClose",
                                                   "ZemTiffDocTags",
                                                   "ZemTiffDocPageCount",
                                                   "ZemTiffDocPageCheck",
                                                   "ZemTiffDocPageMove",
                                                   "ZemTiffDocPageDelete",
                                                   "ZemTiffPageOpen",
                                                   "ZemTiffPageReset",
                                                   "ZemTiffPageClose",
                                                   "ZemTiffPageTags",
                                                   "ZemTiffPageRead",
                                                   "ZemTiffPageWrite",
                                                   "ZemTiffPageGetData",
                                                   "ZemTiffGetName",
                                                   "ZemTiffSetIOFns",
                                                   "ZemTiffGetIOFns",
                                                   "ZemTiffGetFormatCount",
                                                   "ZemTiffGetFormatName",
                                                   "ZemTiffGetIOFnsW",
                                                   "ZemTiffGetFormatNameW",
                                                   "ZemTiffSetIOFnsW"};

static ZemIFProc sentinel(void) { return (ZemIFProc)(uintptr_t)0x5EE7; }

/* Set by main before check_setup runs, which looks the entry names up in it. */
static void *driver;

/* Refills the table with sentinels on each call, so nothing written for an earlier slot count can
   hide a missing write. */
static void check_setup(ZemIFSetupExFn setup_ex, int32_t slot_count) {
  ZemIFProc table[HOST_SLOTS];
  uint32_t version = 0xDEADBEEF;
  for (int i = 0; i < HOST_SLOTS; ++i) table[i] = sentinel();
  CHECK(setup_ex(&version, table, slot_count) == 0, "slot count %d", slot_count);
  CHECK(version == 55, "version %u", version);
  for (int i = 0; i < HOST_SLOTS; ++i) {
    /* Slots 0 to 22 are expected whatever the count; a later one needs a count above its number.
       With a count of 24, slot 23 is written and slot 24 is not. The kSlotCount bound keeps a
       count of 100 from indexing past kSlotNames. */
    int written = i < 23 || (i < kSlotCount && slot_count > i);
    if (written) {
      /* The exported symbol is an independent source for the expected address, so an entry placed
         in the wrong slot shows up. */
      void *named = dlsym(driver, kSlotNames[i]);
      CHECK(named != NULL && (ZemIFProc)named == table[i], "slot %d (%s) with slot count %d", i, kSlotNames[i],
            slot_count);
    } else {
      CHECK(table[i] == sentinel(), "slot %d touched with slot count %d", i, slot_count);
    }
  }
}

/* When check_value is 0, only the id and its position in the list are compared, and value is
   ignored. */
struct Property {
  uint32_t id;
  int check_value;
  uint32_t value;
};

static void check_properties(ZemtTagList *list) {
  static const struct Property expected[] = {{0x1008, 0, 0},     {0x907, 1, 0x30000}, {0x913, 1, 0x5A454D56},
                                             {0x914, 1, 0},      {0x90a, 1, 0x10002}, {0x920, 1, 0},
                                             {0x904, 1, 0x4949}, {0x905, 1, 42},      {0x906, 1, 1000000},
                                             {0x902, 1, 0},      {0x681, 1, 0},       {0x903, 1, 0}};
  CHECK(ZemtTagListCount(list) == 12, "%d properties", ZemtTagListCount(list));
  /* Bounded by both counts, so a list of the wrong length is reported above without running past
     either end. */
  for (int i = 0; i < 12 && i < ZemtTagListCount(list); ++i) {
    ZemtTag *tag = ZemtTagListGetAt(list, i);
    /* Preset to a value that no expected entry has, so a getter that leaves it unwritten fails the
       comparison. */
    uint32_t id = 0, value = 0xFFFFFFFF;
    ZemtTagGetId(tag, &id);
    CHECK(id == expected[i].id, "property %d is 0x%x", i, id);
    if (expected[i].check_value) {
      ZemtTagGetLong(tag, &value);
      CHECK(value == expected[i].value, "property 0x%x = 0x%x", id, value);
    }
  }
}

/* UTF-8 (the ANSI code page here) to a zero-terminated UTF-16 path. */
static void to_utf16(const char *text, char16_t *out, size_t room) {
  mbstate_t state;
  memset(&state, 0, sizeof state);
  size_t n = 0, len = strlen(text);
  const char *p = text;
  /* Keeps one unit free for the terminator; text that does not fit is cut off. */
  while (n + 1 < room) {
    /* The length includes the terminating zero byte, which is what lets the conversion return 0 at
       the end of the text. */
    size_t used = mbrtoc16(&out[n], p, len - (size_t)(p - text) + 1, &state);
    if (used == 0) break; /* the terminator */
    /* Malformed or incomplete input ends the conversion, leaving the part converted so far. */
    if (used == (size_t)-1 || used == (size_t)-2) break;
    /* A character outside the basic plane yields two units: the first call consumes its bytes, the
       second returns (size_t)-3 and consumes none, so p must stay put while n still advances. */
    if (used != (size_t)-3) p += used;
    ++n;
  }
  out[n] = 0;
}

static void check_tables(ZemIFProc *table, TiffDoc *doc, IOFns *ansi, IOFns *wide) {
  /* Filling both tables with a non-zero pattern makes fields the driver leaves unset visible, in
     particular the reserved words that must read 0. */
  memset(ansi, 0xA5, sizeof *ansi);
  memset(wide, 0xA5, sizeof *wide);
  CHECK(((ZemTiffGetIOFnsFn)table[kSlotGetIOFns])(doc, ansi) == 0, "get");
  CHECK(((ZemTiffGetIOFnsFn)table[kSlotGetIOFnsW])(doc, wide) == 0, "get wide");
  CHECK(ansi->version == 3, "ANSI view version %lu", (unsigned long)ansi->version);
  CHECK(wide->version == 4, "wide table version %lu", (unsigned long)wide->version);
  CHECK(
      ansi->close == wide->close && ansi->write == wide->write && ansi->read == wide->read && ansi->seek == wide->seek,
      "both views share close, write, read, seek");
  CHECK(ansi->create != wide->create && ansi->open != wide->open && ansi->remove != wide->remove,
        "the views differ in their path-taking entries");
  CHECK(ansi->create && ansi->open && ansi->remove && wide->create && wide->open && wide->remove, "entries set");
  for (int i = 0; i < 5; ++i) CHECK(ansi->reserved[i] == 0 && wide->reserved[i] == 0, "reserved word %d", i);
}

static void check_files(const IOFns *ansi, const IOFns *wide, const char *scratch) {
  char narrow[1024], narrow_ro[1024], narrow_missing[1024];
  char16_t path[1024], path_ro[1024], path_missing[1024];
  /* The two escaped bytes are the UTF-8 form of one non-ASCII letter, U+00FC, so the path becomes
     a single UTF-16 unit there and both views must agree on the file name. */
  snprintf(narrow, sizeof narrow, "%s/consumer-\xC3\xBC.tif", scratch);
  snprintf(narrow_ro, sizeof narrow_ro, "%s/read-only.tif", scratch);
  snprintf(narrow_missing, sizeof narrow_missing, "%s/missing.tif", scratch);
  to_utf16(narrow, path, 1024);
  to_utf16(narrow_ro, path_ro, 1024);
  to_utf16(narrow_missing, path_missing, 1024);
  const uint32_t mode = 0x30000, creator = 0x5A454D56;
  char buffer[64];

  int32_t h = wide->create(path, mode, creator, NULL, 0);
  CHECK(h >= 1, "create gave %d", h);
  CHECK(wide->write(h, "hello, world", 12) == 0, "write");
  /* Seeking to offset 0 from the end returns the size, 12. Moving to 7 then leaves the 5 bytes of
     "world", so a read asking for 64 returns 5 and the next returns 0. */
  CHECK(wide->seek(h, 0, 2) == 12, "size");
  CHECK(wide->seek(h, 7, 0) == 7, "seek");
  memset(buffer, 0, sizeof buffer);
  CHECK(wide->read(h, buffer, sizeof buffer) == 5 && memcmp(buffer, "world", 5) == 0, "read the tail");
  CHECK(wide->read(h, buffer, sizeof buffer) == 0, "read at the end");
  CHECK(wide->close(h) == 0, "close");

  /* Reopen through the ANSI view with its UTF-8 path, write over the start. */
  h = ansi->open(narrow, mode, creator, NULL, 2);
  CHECK(h >= 1, "open gave %d", h);
  /* The reopened handle starts at offset 0, so one byte turns "hello, world" into "Jello, world"
     and the length stays 12. */
  CHECK(ansi->write(h, "J", 1) == 0, "write after reopen");
  CHECK(ansi->seek(h, 0, 0) == 0, "seek to the start");
  memset(buffer, 0, sizeof buffer);
  CHECK(ansi->read(h, buffer, sizeof buffer) == 12 && memcmp(buffer, "Jello, world", 12) == 0, "reread: %s", buffer);
  CHECK(ansi->close(h) == 0, "close");

  h = wide->open(path_missing, mode, creator, NULL, 2);
  CHECK(h == kErrCannotOpen, "open of a missing file gave %d", h);
  /* The file from the first step still exists here, which is what makes this create fail; it has
     to run before the delete below. */
  h = wide->create(path, mode, creator, NULL, 0x8000);
  CHECK(h == kErrCreateFailed, "create-new of an existing file gave %d", h);

  CHECK(wide->remove(path, 0) == 0, "delete");
  h = wide->open(path, mode, creator, NULL, 2);
  CHECK(h == kErrCannotOpen, "open after delete gave %d", h);

  /* The read-only flag applies to the new file and to the handle: the write below is refused, and
     so is the later delete. */
  h = wide->create(path_ro, mode, creator, NULL, 0x0001);
  CHECK(h >= 1, "read-only create gave %d", h);
  if (h >= 1) {
    int32_t rc = wide->write(h, "x", 1);
    CHECK(rc == kErrAccessDenied, "write through a read-only create gave %d", rc);
    CHECK(wide->close(h) == 0, "close");
  }
  /* Like Windows, the driver's delete refuses a read-only file. */
  int32_t rc = wide->remove(path_ro, 0);
  CHECK(rc == kErrAccessDenied, "delete of a read-only file gave %d", rc);
  /* Gives the owner write permission back, without which the driver would refuse this delete as
     well. */
  chmod(narrow_ro, 0644);
  CHECK(ansi->remove(narrow_ro, 0) == 0, "delete through the ANSI view");
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: consumer SCRATCH_DIR\n");
    return 2;
  }
  /* The UTF-16 conversion decodes by the current locale, so this must precede check_files; the
     default "C" locale is not a UTF-8 one. */
  setlocale(LC_ALL, "C.UTF-8");
  driver = dlopen(ZEM_DRIVER_FILE, RTLD_NOW | RTLD_LOCAL);
  if (driver == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", ZEM_DRIVER_FILE, dlerror());
    return 1;
  }
  ZemIFSetupExFn setup_ex = (ZemIFSetupExFn)dlsym(driver, "ZemIFSetupEx");
  CHECK(setup_ex != NULL && dlsym(driver, "ZemIFSetup") != NULL, "setup entries exported");
  if (setup_ex == NULL) return 1;
  /* Covers each step from 23 to 26, where one more slot is filled at a time, plus a count far
     above the named slots. */
  const int32_t counts[] = {0, 23, 24, 25, 26, 100};
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) check_setup(setup_ex, counts[i]);

  ZemIFProc table[kSlotCount];
  uint32_t version = 0;
  setup_ex(&version, table, kSlotCount);
  CHECK(table[kSlotSetIOFnsW] == table[kSlotSetIOFns], "one entry under two names");

  TiffDoc *doc = NULL;
  CHECK(((ZemTiffNewFn)table[kSlotNew])(&doc) == 0 && doc != NULL, "new handle");
  /* Everything below works through this handle, so the run ends here without one. */
  if (doc == NULL) return 1;
  CHECK(((ZemTiffDocFn)table[kSlotError])(doc) == 0, "fresh last error");
  check_properties(((ZemTiffDocTagsFn)table[kSlotDocTags])(doc));

  IOFns ansi, wide;
  check_tables(table, doc, &ansi, &wide);
  check_files(&ansi, &wide, argv[1]);
  /* The handle is freed only after the file checks, which use the I/O functions obtained through
     it. */
  CHECK(((ZemTiffDocFn)table[kSlotFree])(doc) == 0, "free");

  /* A handle on the host's own list leaves the list to the host. */
  ZemtTagList *own = NULL;
  CHECK(ZemtTagListNew(&own) == 0, "own list");
  TiffDoc *second = NULL;
  CHECK(((ZemTiffNew2Fn)table[kSlotNew2])(&second, own) == 0 && second != NULL, "second handle");
  if (second != NULL) {
    CHECK(((ZemTiffDocTagsFn)table[kSlotDocTags])(second) == own, "the host's list");
    CHECK(((ZemTiffDocFn)table[kSlotFree])(second) == 0, "free");
  }
  /* Runs after the second handle is freed: the list must still be readable and hold its
     properties, and the host then frees it itself. */
  CHECK(ZemtTagListCount(own) == 4, "the list keeps the 4 handle properties: %d", ZemtTagListCount(own));
  ZemtTagListFree(own);

  if (failures != 0) {
    fprintf(stderr, "%d of %d checks failed\n", failures, checks);
    return 1;
  }
  printf("loading host: %d checks passed\n", checks);
  return 0;
}
