/*
 * Gives a test its own empty scratch folder and looks into it by calling Windows directly, so that
 * what a test checks does not rest on the files service it exercises. SetUp fixes the folder's
 * path in dir_, which the other members build on, so a derived fixture runs it before using them.
 * Files opened through the fixture stay in open_ until close or TearDown releases them, and the
 * folder is cleared away after that.
 */
#include "files_fixture.h"

#include <algorithm>

namespace win32files {

namespace {

// Clears the read-only mark first: Windows refuses to delete a file that
// carries it.
void remove_tree(const std::wstring &dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // In a do-while, continue still evaluates the condition, so the search moves on. Without
      // this skip, "." would make the function recurse into the same folder.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(full + L"\\");
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Removes a folder only once it is empty, hence after the loop. Failures are ignored, so a
  // missing folder is no error.
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

std::wstring widen(const std::string &utf8) {
  // The length is passed explicitly, so no terminator is counted. Empty text gives 0 units and an
  // empty result.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
  return out;
}

std::string narrow(const std::wstring &wide) {
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

void FilesTest::SetUp() {
  static int serial = 0;
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string("zem-win32-files-") + info->test_suite_name() + "-" + info->name() + "-" +
                     std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
  // Parameterised suites and tests have "/" in their names, which Windows would take for a folder
  // separator.
  std::replace(leaf.begin(), leaf.end(), '/', '_');
  dir_ = platform::temp_directory() + leaf + "\\";
  // Process ids are reused, so an earlier run may have left a folder of this name, and
  // CreateDirectoryW fails on one that exists.
  remove_tree(widen(dir_));
  ASSERT_TRUE(CreateDirectoryW(widen(dir_).c_str(), nullptr)) << dir_;
  platform::clear_file_faults();
}

void FilesTest::TearDown() {
  // Faults go first so that none strikes the closes below. The files are closed before the
  // deletion because an open handle can block it.
  platform::clear_file_faults();
  for (platform::File *file : open_) platform::file_close(file);
  open_.clear();
  remove_tree(widen(dir_));
}

void FilesTest::put(const std::string &name, const std::string &bytes) const {
  HANDLE handle =
      CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion leaves this helper, not the test that called it.
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(handle);
}

std::string FilesTest::contents(const std::string &name) const {
  // Shares writing as well, so a test can look at a file it still holds open for writing.
  HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got != 0) bytes.append(buffer, got);
  CloseHandle(handle);
  return bytes;
}

bool FilesTest::exists(const std::string &name) const {
  return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FilesTest::listing() const {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((widen(dir_) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The search promises no order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

platform::File *FilesTest::open(const std::string &name, uint32_t access, uint32_t share,
                                platform::Disposition disposition, uint32_t attributes) {
  platform::File *file = platform::file_open(path(name), access, share, disposition, attributes);
  if (file != nullptr) open_.push_back(file);
  return file;
}

void FilesTest::close(platform::File *file) {
  // Forgotten before it is closed, so TearDown does not close it a second time.
  open_.erase(std::remove(open_.begin(), open_.end(), file), open_.end());
  EXPECT_TRUE(platform::file_close(file));
}

}  // namespace win32files
