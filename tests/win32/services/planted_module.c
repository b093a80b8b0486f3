/* A module named like the suite's memory module, planted where no suite
 * module may be taken from. Being loaded leaves its own path in the
 * process's environment, as ZEM_PLANTED_LOADED, and the thread's error mode
 * while it loads, in hexadecimal, as ZEM_PLANTED_ERROR_MODE. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    wchar_t mode[9];
    UINT bits = GetThreadErrorMode();
    int digit;
    if (length > 0 && length < MAX_PATH) SetEnvironmentVariableW(L"ZEM_PLANTED_LOADED", path);
    for (digit = 7; digit >= 0; --digit, bits >>= 4) mode[digit] = L"0123456789abcdef"[bits & 0xF];
    mode[8] = L'\0';
    SetEnvironmentVariableW(L"ZEM_PLANTED_ERROR_MODE", mode);
  }
  return TRUE;
}

__declspec(dllexport) int zem_planted_mark(void) { return 42; }
