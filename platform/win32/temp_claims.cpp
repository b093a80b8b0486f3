// Claimed names on Windows. A sweep removes a file of a temporary name when
// no mutex claims it and Windows lets it be deleted: a file that any process
// holds open (the driver's handles never share deletion) stays.
#include "platform/win32/temp_claims.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/win32/file_errors.h"
#include "platform/win32/file_paths.h"
#include "platform/win32/file_record.h"

namespace platform::win32 {

namespace {

struct Claim {
  HANDLE mutex = nullptr;
  int count = 0;
};

struct Claims {
  std::mutex mutex;
  std::map<std::wstring, Claim> names;
};

// Never destroyed: a claim may end while static objects are torn down.
Claims &claims() {
  static Claims *table = new Claims;
  return *table;
}

// One spelling per file: the full path without the long-path prefix, in
// capitals, as the file system compares names.
std::wstring canonical(const std::wstring &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      full = path;
      break;
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    full = L"\\\\" + full.substr(8);
  } else if (full.rfind(L"\\\\?\\", 0) == 0) {
    full = full.substr(4);
  }
  for (wchar_t &c : full) {
    if (c == L'/') c = L'\\';
  }
  if (!full.empty()) CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

// A name beside a target is claimed by its directory and its salt alone, so
// that one claim covers every name of a batch (temp_batch_begin).
std::wstring claim_key(const std::wstring &path) {
  std::wstring key = canonical(path);
  const size_t start = key.rfind(L'\\') + 1;
  // Only the name's ASCII form matters: the salt and the suffix.
  std::string name;
  for (size_t k = start; k < key.size(); ++k) name += key[k] < 0x80 ? static_cast<char>(key[k]) : '?';
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!is_temp_name_beside(name)) return key;
  const std::string salt = temp_salt_of(name);
  return key.substr(0, start) + L"*." + std::wstring(salt.begin(), salt.end());
}

// FNV-1a of the canonical path: two paths that share a name only make an
// abandoned file look held, and it stays.
std::wstring mutex_name(const std::wstring &key) {
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : key) {
    hash = (hash ^ (static_cast<uint32_t>(c) & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (static_cast<uint32_t>(c) >> 8)) * 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\zemsuite-claim-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

bool claim_name(const std::wstring &path) {
  const std::wstring key = claim_key(path);
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  Claim &claim = table.names[key];
  // A name that a live process claims is taken, even while no file has it.
  if (claim.count > 0) return fail_with(kErrorFileExists);
  claim.mutex = CreateMutexW(nullptr, FALSE, mutex_name(key).c_str());
  const DWORD error = GetLastError();
  if (claim.mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    claim.count = 1;
    return true;
  }
  const bool held = claim.mutex != nullptr;
  if (held) CloseHandle(claim.mutex);
  table.names.erase(key);
  return fail_with(held ? uint32_t{kErrorFileExists} : error);
}

void release_name(const std::wstring &path) {
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.names.empty()) return;
  auto found = table.names.find(claim_key(path));
  if (found == table.names.end() || --found->second.count > 0) return;
  CloseHandle(found->second.mutex);
  table.names.erase(found);
}

bool claim_again(const std::wstring &path) {
  Claims &table = claims();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto found = table.names.find(claim_key(path));
  if (found == table.names.end()) return fail_with(kErrorInvalidParameter);
  ++found->second.count;
  return true;
}

bool name_is_claimed(const std::wstring &path) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name(claim_key(path)).c_str());
  if (mutex == nullptr) return GetLastError() != ERROR_FILE_NOT_FOUND;
  CloseHandle(mutex);
  return true;
}

}  // namespace platform::win32

namespace platform {

using win32::fail_with;
using win32::take_injected_fault;

namespace {

constexpr int kBatchAttempts = 16;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

bool remove_if_abandoned(const std::wstring &path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY))) {
    return false;
  }
  return !win32::name_is_claimed(path) && DeleteFileW(path.c_str()) != FALSE;
}

// FlushFileBuffers needs write access.
bool flush_file(const std::wstring &path) {
  if (take_injected_fault(FileOperation::Flush)) return false;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(handle) != FALSE;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  return flushed || fail_with(error);
}

}  // namespace

bool temp_create(const std::string &path, uint32_t attributes) {
  if (take_injected_fault(FileOperation::Open)) return false;
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return false;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return fail_with(kErrorFileExists);
  if (!win32::claim_name(wide)) return false;
  const DWORD flags = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_NEW, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    win32::release_name(wide);
    return fail_with(error);
  }
  CloseHandle(handle);
  return true;
}

struct TempBatch {
  uint32_t salt = 0;
  std::wstring held;  // a name of the salt, whose claim is the batch's
};

TempBatch *temp_batch_begin(const std::string &directory) {
  std::random_device random;
  std::string folder = directory.empty() ? "." : directory;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (int attempt = 0; attempt < kBatchAttempts; ++attempt) {
    const uint32_t salt = random();
    std::wstring held;
    if (!win32::wide_path(temp_name_beside(folder + "batch", salt), &held)) return nullptr;
    if (win32::claim_name(held)) return new TempBatch{salt, held};
    if (last_error() != kErrorFileExists) return nullptr;
  }
  return nullptr;
}

bool temp_batch_name(TempBatch *batch, const std::string &target, std::string *path) {
  *path = temp_name_beside(target, batch->salt);
  std::wstring wide;
  const bool free = win32::wide_path(*path, &wide) &&
                    (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES || fail_with(kErrorFileExists));
  if (free && win32::claim_again(wide)) return true;
  path->clear();
  return false;
}

void temp_batch_end(TempBatch *batch) {
  if (batch == nullptr) return;
  win32::release_name(batch->held);
  delete batch;
}

void temp_release(const std::string &path) {
  std::wstring wide;
  if (win32::wide_path(path, &wide)) win32::release_name(wide);
}

// The claim ends either way: a file that could not be removed is left for
// the next sweep.
bool temp_discard(const std::string &path) {
  std::wstring wide;
  if (!win32::wide_path(path, &wide)) return false;
  const bool removed = !take_injected_fault(FileOperation::Delete) && DeleteFileW(wide.c_str()) != FALSE;
  const DWORD error = GetLastError();
  win32::release_name(wide);
  return removed || fail_with(error);
}

bool temp_rename(const std::string &from, const std::string &to, bool *flushed) {
  *flushed = true;
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!win32::wide_path(from, &wideFrom) || !win32::wide_path(to, &wideTo)) return false;
  if (!flush_file(wideFrom)) return false;
  if (take_injected_fault(FileOperation::Rename)) return false;
  if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), kMoveFlags)) return false;
  win32::release_name(wideFrom);
  return true;
}

// Windows flushes one file at a time: each file as temp_rename flushes it.
bool temp_rename_all(const std::vector<std::pair<std::string, std::string>> &moves, size_t *done, bool *flushed) {
  *done = 0;
  *flushed = true;
  for (const auto &[from, to] : moves) {
    if (!temp_rename(from, to, flushed)) return false;
    ++*done;
  }
  return true;
}

bool temp_remove_abandoned(const std::string &path) {
  std::wstring wide;
  return win32::wide_path(path, &wide) && remove_if_abandoned(wide);
}

void temp_sweep(const std::string &directory, bool (*is_temp_name)(const std::string &name)) {
  std::wstring folder;
  if (!win32::wide_path(directory.empty() ? "." : directory, &folder)) return;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    if (is_temp_name(win32::utf8_path(found.cFileName))) remove_if_abandoned(folder + found.cFileName);
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
}

uint32_t file_link_count(const File *file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == nullptr || !GetFileInformationByHandle(file->handle, &info)) return 0;
  return info.nNumberOfLinks;
}

std::string error_message(uint32_t error) {
  char *text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "system error " + std::to_string(error) : message;
}

}  // namespace platform
