# zemtiff.exe finds the driver beside itself, by its full path: run from a
# folder that holds a stand-in zemiftif.dll, it still lists the real
# driver's formats.
set(ZEM_TOOL_CWD ${CMAKE_BINARY_DIR}/tool_cwd)
file(MAKE_DIRECTORY ${ZEM_TOOL_CWD})
file(WRITE ${ZEM_TOOL_CWD}/zemiftif.dll "not a library")
add_test(NAME win32_tool_formats COMMAND zemtiff formats)
set_tests_properties(win32_tool_formats PROPERTIES ENVIRONMENT "${ZEM_WINE_ENV}" WORKING_DIRECTORY ${ZEM_TOOL_CWD}
  FIXTURES_REQUIRED win32_prefix PASS_REGULAR_EXPRESSION "format Legacy TIFF")
