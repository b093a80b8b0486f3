// The driver's DLL entry point. Loading the library starts none of the
// driver's own work: the entry point only counts the attachments of
// processes, and every thread attach and detach is declined up front. A
// driver whose tag engine or localisation library is missing from its
// folder refuses to load, as it did when the system loaded them with it:
// their first call would otherwise find nothing to call.
#include <windows.h>

#include <atomic>

#include "platform/win32/suite_imports.h"

namespace {

std::atomic<long> g_process_attachments{0};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!platform::win32::delayed_imports_at_hand()) return FALSE;
    ++g_process_attachments;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    --g_process_attachments;
  }
  return TRUE;
}
