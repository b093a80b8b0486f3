// The driver's DLL entry point. Loading the library starts none of the
// driver's own work: the entry point only counts the attachments of
// processes, and every thread attach and detach is declined up front.
#include <windows.h>

#include <atomic>

namespace {

std::atomic<long> g_process_attachments{0};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_process_attachments;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    --g_process_attachments;
  }
  return TRUE;
}
