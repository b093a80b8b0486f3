/*
 * A host that links to nothing of the suite: it loads each DLL by the full
 * path beside itself, finds every entry point with GetProcAddress by number
 * and by name, and compares what it finds with the driver's entry table. It
 * also reads the driver's import directory: the tag engine and the
 * localisation library are not in it (the driver loads them late, from its
 * folder). Exits 0 when every check holds, printing each failed one.
 */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "zemiftif.h"

/* The import walk further down reads 32-bit headers and thunks, so a host built for 64 bits must
   stop here instead of misreading the images it loads. */
_Static_assert(sizeof(void *) == 4, "the 32-bit build");
_Static_assert(sizeof(ZemIFProc) == 4, "a slot of the entry table is 32 bits");
_Static_assert(sizeof(IOFns) == 52, "IOFns is thirteen 32-bit words");
_Static_assert(sizeof(ZemtFormatEntry) == 2332, "a format entry of the format table");

/* A failed check is counted and the run goes on, so one pass reports all that is wrong; main turns
   a nonzero count into exit code 1. */
static int failures = 0;

/* The text is read only during the call, so callers can format it into one buffer and reuse that
   for the next check. */
static void check(int ok, const char *what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* Takes the path of the running program, replaces what follows the last backslash with `name`, and
   loads that full path. Returns NULL when the path cannot be built or the load fails; main checks
   for that. */
static HMODULE load_beside(const wchar_t *name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  /* A path that does not fit is cut short and reported with the buffer size as its length, so a
     length of MAX_PATH is a failure as well. */
  if (length == 0 || length >= MAX_PATH) return NULL;
  wchar_t *slash = wcsrchr(path, L'\\');
  /* The kept folder part plus the name must stay below MAX_PATH to leave room for the terminating
     null. For C:\t\host.exe the folder part is 5 characters, and zemiftif.dll brings it to 17. */
  if (slash == NULL || (size_t)(slash + 1 - path) + wcslen(name) >= MAX_PATH) return NULL;
  wcscpy(slash + 1, name);
  /* With this flag and a full path, Windows looks for the DLL's own imports in the DLL's folder
     first, so the driver picks up the libraries beside it. */
  return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* GetProcAddress takes a pointer whose high word is zero as an ordinal instead of a name;
   MAKEINTRESOURCEA builds such a pointer. */
static FARPROC by_number(HMODULE module, unsigned number) { return GetProcAddress(module, MAKEINTRESOURCEA(number)); }

struct Entry {
  int slot; /* -1: not in the table */
  const char *name;
  unsigned number;
};

static const struct Entry kDriverEntries[] = {
    {kSlotNew, "ZemTiffNew", 4},
    {kSlotNew2, "ZemTiffNew2", 5},
    {kSlotFree, "ZemTiffFree", 6},
    {kSlotError, "ZemTiffError", 7},
    {kSlotDocOpen, "ZemTiffDocOpen", 8},
    {kSlotDocClose, "ZemTiffDocClose", 9},
    {kSlotDocTags, "ZemTiffDocTags", 10},
    {kSlotDocPageCount, "ZemTiffDocPageCount", 11},
    {kSlotDocPageCheck, "ZemTiffDocPageCheck", 12},
    {kSlotDocPageMove, "ZemTiffDocPageMove", 13},
    {kSlotDocPageDelete, "ZemTiffDocPageDelete", 14},
    {kSlotPageOpen, "ZemTiffPageOpen", 15},
    {kSlotPageReset, "ZemTiffPageReset", 16},
    {kSlotPageClose, "ZemTiffPageClose", 17},
    {kSlotPageTags, "ZemTiffPageTags", 18},
    {kSlotPageRead, "ZemTiffPageRead", 19},
    {kSlotPageWrite, "ZemTiffPageWrite", 20},
    {kSlotPageGetData, "ZemTiffPageGetData", 21},
    {kSlotGetName, "ZemTiffGetName", 3},
    {kSlotSetIOFns, "ZemTiffSetIOFns", 22},
    {kSlotGetIOFns, "ZemTiffGetIOFns", 23},
    {kSlotGetFormatCount, "ZemTiffGetFormatCount", 24},
    {kSlotGetFormatName, "ZemTiffGetFormatName", 25},
    {kSlotGetIOFnsW, "ZemTiffGetIOFnsW", 27},
    {kSlotGetFormatNameW, "ZemTiffGetFormatNameW", 28},
    {kSlotSetIOFnsW, "ZemTiffSetIOFnsW", 26},
    {-1, "ZemIFSetup", 2},
    {-1, "ZemIFSetupEx", 29},
    {-1, "ZemTiffErrorText", 30},
    {-1, "ZemTiffDocEditBegin", 31},
    {-1, "ZemTiffDocEditCommit", 32},
    {-1, "ZemTiffDocEditAbort", 33},
    {-1, "ZemTiffDocWipe", 34},
    {-1, "ZemTiffPageCopyTags", 35},
    {-1, "ZemTiffDocCopyPages", 36},
};

typedef int32_t (*SetupExFn)(uint32_t *, ZemIFProc *, int32_t);

/* Fetches the entry table through number 29, then holds each row of kDriverEntries against three
   sources that must agree: the export by number, the export by name and, where the row has one,
   the table slot. */
static void check_driver(HMODULE driver) {
  char what[160];
  check(by_number(driver, 1) == NULL, "the driver exports nothing as number 1");
  SetupExFn setup_ex = (SetupExFn)(void *)by_number(driver, 29);
  check(setup_ex != NULL, "ZemIFSetupEx is number 29");
  /* Without this function there is no table to compare, so the remaining driver checks are
     skipped. */
  if (setup_ex == NULL) return;
  /* One slot more than the 26 asked for. It starts as zero, so a NULL in table[26] after the call
     shows that the driver kept to the count it was given. */
  ZemIFProc table[27];
  memset(table, 0, sizeof table);
  uint32_t version = 0;
  check(setup_ex(&version, table, 26) == 0, "ZemIFSetupEx returns 0");
  check(version == 55, "interface version 55");
  check(table[26] == NULL, "no slot past 25 is written");
  for (size_t i = 0; i < sizeof kDriverEntries / sizeof kDriverEntries[0]; ++i) {
    const struct Entry *e = &kDriverEntries[i];
    FARPROC numbered = by_number(driver, e->number);
    FARPROC named = GetProcAddress(driver, e->name);
    snprintf(what, sizeof what, "%s is exported by name and as number %u, one address", e->name, e->number);
    /* Two missing exports would both be NULL and compare equal, hence the separate test for NULL. */
    check(numbered != NULL && numbered == named, what);
    if (e->slot >= 0) {
      snprintf(what, sizeof what, "slot %d holds %s", e->slot, e->name);
      check((FARPROC)(void *)table[e->slot] == numbered, what);
    }
  }
  /* The loop has already tied each name to its own number, so this makes ZemTiffSetIOFns and
     ZemTiffSetIOFnsW the same address. */
  check(by_number(driver, 22) == by_number(driver, 26), "numbers 22 and 26 are one entry point");
}

/* A library of the suite keeps the names of what it exports by number alone
 * (tests/win32/host finds each of those by the number its header gives). */
static void check_hidden(HMODULE module, const char *library, const char *const *hidden_names) {
  char what[160];
  for (const char *const *name = hidden_names; *name != NULL; ++name) {
    snprintf(what, sizeof what, "%s exports %s by number alone", library, *name);
    check(GetProcAddress(module, *name) == NULL, what);
  }
}

static void check_engine(HMODULE engine) {
  static const char *const hidden[] = {"ZemtTagListNew", "ZemtTagGetValues", "ZemtFormatName", NULL};
  check_hidden(engine, "zemtiffn.dll", hidden);
  check(GetProcAddress(engine, "ZemtTagUnicodeGetCount") == by_number(engine, ZEMT_ORDINAL_ZemtTagUnicodeGetCount) &&
            by_number(engine, ZEMT_ORDINAL_ZemtTagUnicodeGetCount) != NULL,
        "ZemtTagUnicodeGetCount by name and number");
  check(GetProcAddress(engine, "GetFormatNameProcExW") == by_number(engine, ZEMT_ORDINAL_GetFormatNameProcExW) &&
            by_number(engine, ZEMT_ORDINAL_GetFormatNameProcExW) != NULL,
        "GetFormatNameProcExW by name and number");
}

static void check_localisation(HMODULE localisation) {
  static const char *const hidden[] = {"LocTextLength", "LocTextGet", "LocTextFind", "LocTextFetch", NULL};
  check_hidden(localisation, "zemlocn.dll", hidden);
}

/* How many functions the driver imports from `library` the ordinary way. */
static int imports_of(HMODULE driver, const char *library) {
  const BYTE *base = (const BYTE *)driver;
  const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY *dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int total = 0;
  if (dir->VirtualAddress == 0) return 0;
  for (const IMAGE_IMPORT_DESCRIPTOR *d = (const IMAGE_IMPORT_DESCRIPTOR *)(base + dir->VirtualAddress); d->Name != 0;
       ++d) {
    if (lstrcmpiA((const char *)(base + d->Name), library) != 0) continue;
    DWORD lookup = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (const IMAGE_THUNK_DATA32 *t = (const IMAGE_THUNK_DATA32 *)(base + lookup); t->u1.Ordinal != 0; ++t) ++total;
  }
  return total;
}

/* The driver loads the two libraries at its first call into them, from its
 * own folder (tests/win32/host): they are no ordinary imports of it. What it
 * calls of them it imports by number, since they export those functions by
 * number alone (check_engine, check_localisation). */
static void check_imports(HMODULE driver) {
  check(imports_of(driver, "zemtiffn.dll") == 0, "the driver does not load the tag engine with itself");
  check(imports_of(driver, "zemlocn.dll") == 0, "the driver does not load the localisation library with itself");
  check(imports_of(driver, "kernel32.dll") > 0, "the driver's imports are read where they are");
}

/* The string table and the version resources that the build compiles in. */
static void check_resources(HMODULE driver) {
  char text[64];
  /* LoadStringA returns 0 when the string is absent, and the comparison is then skipped, so the
     unset buffer is not read. */
  check(LoadStringA(driver, 15003, text, sizeof text) > 0 && strcmp(text, "TIFF file has reached the 2GB limit") == 0,
        "the driver's string 15003");
  static const struct {
    const wchar_t *file;
    const char *version;
  } kVersions[] = {{L"zemiftif.dll", "58.5.0.0"}, {L"zemtiffn.dll", "51.180.0.0"}, {L"zemlocn.dll", "1.0.0.0"},
                   {L"zemramn.dll", "1.0.0.0"}};
  for (size_t i = 0; i < sizeof kVersions / sizeof kVersions[0]; ++i) {
    char what[160];
    snprintf(what, sizeof what, "%ls carries FileVersion %s", kVersions[i].file, kVersions[i].version);
    /* Finds only modules that are already loaded, so main must load all four DLLs before this
       runs. The version is then read from the file that was really loaded. */
    HMODULE module = GetModuleHandleW(kVersions[i].file);
    char path[MAX_PATH];
    DWORD length = module != NULL ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    DWORD size = length > 0 && length < MAX_PATH ? GetFileVersionInfoSizeA(path, NULL) : 0;
    char block[4096];
    const char *value = NULL;
    UINT value_length = 0;
    /* Each step runs only if the one before it succeeded. A version block of more than 4096 bytes
       fails the check, and `value` points into `block`, so it is valid only within this pass. */
    int ok = size > 0 && size <= sizeof block && GetFileVersionInfoA(path, 0, size, block) &&
             VerQueryValueA(block, "\\StringFileInfo\\040904b0\\FileVersion", (void **)&value, &value_length) &&
             strcmp(value, kVersions[i].version) == 0;
    check(ok, what);
  }
}

int main(void) {
  HMODULE driver = load_beside(L"zemiftif.dll");
  HMODULE engine = load_beside(L"zemtiffn.dll");
  HMODULE localisation = load_beside(L"zemlocn.dll");
  HMODULE memory = load_beside(L"zemramn.dll");
  /* A missing DLL is recorded here once; the tests for NULL below let the checks of the other DLLs
     still run. */
  check(driver != NULL && engine != NULL && localisation != NULL && memory != NULL, "the four DLLs load");
  if (driver != NULL) {
    check_driver(driver);
    check_imports(driver);
    check_resources(driver);
  }
  if (engine != NULL) check_engine(engine);
  if (localisation != NULL) check_localisation(localisation);
  if (memory != NULL) {
    typedef const IOFns *(*TableFn)(void);
    TableFn table = (TableFn)(void *)GetProcAddress(memory, "RIOGetIOFuncsW");
    /* Only the low 16 bits of the version word are compared, so a value such as 0x00010004 passes
       too. */
    check(table != NULL && table() != NULL && (table()->version & 0xFFFF) == 4, "zemramn.dll's RIOGetIOFuncsW table");
  }
  printf("%s: %d failed\n", failures == 0 ? "passed" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
