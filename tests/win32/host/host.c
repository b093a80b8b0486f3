/*
 * A host as a Windows program of someone else's would be: it lives in a
 * folder of its own, runs in another, with nothing of the suite on PATH,
 * links to nothing of the suite, and makes its calls of the suite with
 * another default calling convention (host.h). It loads the driver by the
 * full path it is given with plain LoadLibraryW, makes sure a copy of the
 * driver without the tag engine or the localisation library beside it
 * refuses to load, finds that the two come from the driver's folder at its
 * first call, and has the suite half find every function of theirs by the
 * number their headers give and read the document it is given. Exits 0 when
 * every check holds, printing each failed one.
 *
 *   win32_host DRIVER DOCUMENT     (DOCUMENT: the sample document)
 */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "host.h"

static int failures = 0;

void __cdecl check(int ok, const char *what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

void *__cdecl entry_by_number(void *module, unsigned number) {
  return (void *)GetProcAddress((HMODULE)module, MAKEINTRESOURCEA(number));
}

void *__cdecl entry_by_name(void *module, const char *name) {
  return (void *)GetProcAddress((HMODULE)module, name);
}

/* The folder of `path`, with its separator, into `folder`. */
static int folder_of(const wchar_t *path, wchar_t *folder, size_t room) {
  const wchar_t *slash = wcsrchr(path, L'\\');
  if (slash == NULL || (size_t)(slash + 1 - path) >= room) return 0;
  wmemcpy(folder, path, (size_t)(slash + 1 - path));
  folder[slash + 1 - path] = L'\0';
  return 1;
}

/* A copy of the driver in a folder of its own, the tag engine beside it when
 * `with_engine`, never the localisation library: it must not load. */
static void check_refused_alone(const wchar_t *driver_folder, int with_engine) {
  wchar_t folder[MAX_PATH], copy[MAX_PATH], engine_copy[MAX_PATH], source[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, folder) == 0) {
    check(0, "the current folder");
    return;
  }
  wcscat(folder, with_engine ? L"\\with_engine" : L"\\alone");
  CreateDirectoryW(folder, NULL);
  _snwprintf(copy, MAX_PATH, L"%ls\\zemiftif.dll", folder);
  _snwprintf(engine_copy, MAX_PATH, L"%ls\\zemtiffn.dll", folder);
  _snwprintf(source, MAX_PATH, L"%lszemiftif.dll", driver_folder);
  int copied = CopyFileW(source, copy, FALSE);
  if (with_engine) {
    _snwprintf(source, MAX_PATH, L"%lszemtiffn.dll", driver_folder);
    copied = copied && CopyFileW(source, engine_copy, FALSE);
  }
  check(copied, "the driver is copied for the refusal");
  HMODULE refused = copied ? LoadLibraryW(copy) : NULL;
  check(copied && refused == NULL,
        with_engine ? "a driver without the localisation library beside it refuses to load"
                    : "a driver without its tag engine beside it refuses to load");
  if (refused != NULL) FreeLibrary(refused);
  DeleteFileW(copy);
  DeleteFileW(engine_copy);
  RemoveDirectoryW(folder);
}

/* The module of `name`, which must have come from `folder`. */
static HMODULE loaded_from(const wchar_t *name, const wchar_t *folder, const char *what) {
  HMODULE module = GetModuleHandleW(name);
  wchar_t path[MAX_PATH];
  check(module != NULL && GetModuleFileNameW(module, path, MAX_PATH) > 0 && wcsstr(path, folder) == path, what);
  return module;
}

int __cdecl main(int argc, char **argv) {
  if (argc != 3) {
    printf("usage: win32_host DRIVER DOCUMENT\n");
    return 2;
  }
  /* Full, as the loader names the modules it loaded. */
  wchar_t given[MAX_PATH], driver_path[MAX_PATH], folder[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, given, MAX_PATH) == 0 ||
      GetFullPathNameW(given, MAX_PATH, driver_path, NULL) == 0 || !folder_of(driver_path, folder, MAX_PATH)) {
    printf("FAILED: the driver's path %s\n", argv[1]);
    return 1;
  }
  /* Worth something only where the system would not find the suite's
   * libraries by itself. */
  wchar_t here[MAX_PATH], current[MAX_PATH], search[8192];
  GetModuleFileNameW(NULL, here, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, current);
  wcscat(current, L"\\");
  const DWORD search_length = GetEnvironmentVariableW(L"PATH", search, 8192);
  check(wcsstr(here, folder) != here && wcscmp(current, folder) != 0 &&
            (search_length == 0 || wcsstr(search, folder) == NULL),
        "neither the host's folder, the current one nor PATH holds the driver's folder");

  check_refused_alone(folder, 0);
  check_refused_alone(folder, 1);

  HMODULE driver = LoadLibraryW(driver_path);
  if (driver == NULL) {
    printf("FAILED: LoadLibraryW loads the driver by its full path (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  check(GetModuleHandleW(L"zemtiffn.dll") == NULL && GetModuleHandleW(L"zemlocn.dll") == NULL,
        "the driver's libraries load at its first call into them, not with it");
  first_calls(driver);
  HMODULE engine = loaded_from(L"zemtiffn.dll", folder, "the tag engine comes from the driver's folder");
  HMODULE localisation = loaded_from(L"zemlocn.dll", folder, "the localisation library comes from the driver's folder");
  if (engine != NULL && localisation != NULL) use_the_suite(engine, localisation, argv[2]);
  printf("%s: %d failed\n", failures == 0 ? "passed" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
