// Every command of zemtiff.exe under Wine, on the inputs the Linux tool
// gets too: each ends with the status it has on Linux, and the folder it
// leaves ($ZEM_TOOL_RUNS_OUT) is what the Linux comparison
// (tests/win32_compare) holds byte for byte against the Linux tool's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "tool_script.h"

namespace {

namespace fs = std::filesystem;

fs::path program_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// Z:\work\runs as /work/runs: a path on the current drive, which is the
// folder's own for the commands run in it.
std::string slash_form(const fs::path &folder) {
  std::string text = fs::absolute(folder).lexically_normal().string();
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
  for (char &c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string text_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ToolRuns, EveryCommandEndsAsOnLinux) {
  const char *out = std::getenv("ZEM_TOOL_RUNS_OUT");
  const fs::path folder =
      (out != nullptr && *out != '\0' ? fs::path(out) : fs::temp_directory_path() / "zem_tool_runs").lexically_normal();
  std::error_code ec;
  // A copy of a read-only input is read-only too, and Windows deletes no
  // read-only file.
  if (fs::exists(folder)) {
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
  fs::remove_all(folder, ec);
  ASSERT_FALSE(ec) << folder << ": " << ec.message();
  ASSERT_TRUE(fs::create_directories(folder)) << folder;
  toolruns::MakeBuiltInputs(folder);
  const std::string fixtures = fs::is_directory(ZEM_LIBTIFF_FIXTURES) ? ZEM_LIBTIFF_FIXTURES : "";
  const std::vector<toolruns::Step> steps = toolruns::Steps(slash_form(folder), fixtures);
  const fs::path bin = program_folder();
  const std::vector<int> statuses =
      toolruns::RunSteps(steps, {bin / "zemtiff.exe", bin / "make_sample.exe"}, folder);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(statuses[i], steps[i].status)
        << steps[i].name << ": " << text_of(folder / toolruns::ErrName(i, steps[i]));
  }
}

// Every way Windows names a file names the document, and an argument that
// begins with "/" is a path even where CLI11 would read a Windows option
// ("/q", "/?"): options are "-q" and "--quiet" alone.
TEST(ToolPaths, WindowsPathsNameTheDocument) {
  // On the drive Wine gives the build machine's root, where a path from "/"
  // names the same file whether Wine reads it as a path of the current
  // drive, as Windows does, or as one of the build machine.
  const fs::path folder = (program_folder().parent_path() / "tool_paths").lexically_normal();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(fs::create_directories(folder));
  const fs::path bin = program_folder();
  const auto run = [&](const fs::path &program, const std::vector<std::string> &args) {
    return toolruns::RunProgram(program, args, folder, folder / "out", folder / "err");
  };
  ASSERT_EQ(run(bin / "make_sample.exe", {"doc.tif"}), 0);
  const std::string drive = fs::absolute(folder / "doc.tif").string();
  const struct {
    std::string path;
    int status;
  } kCases[] = {
      {"doc.tif", 0},
      {".\\doc.tif", 0},
      {drive, 0},
      {slash_form(folder) + "/doc.tif", 0},
      {drive.substr(2), 0},
      {"/q", 1},
      {"/?", 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(run(bin / "zemtiff.exe", {"pages", c.path}), c.status) << text_of(folder / "err");
    if (c.status == 0) {
      EXPECT_EQ(text_of(folder / "out"), "3\n");
    } else {
      EXPECT_EQ(text_of(folder / "err"), "zemtiff: cannot open " + c.path + ": no such file\n");
    }
  }
  fs::remove_all(folder, ignored);
}

}  // namespace
