# zemtiff.exe finds the driver beside itself, by its full path: run from a
# folder that holds a stand-in zemiftif.dll, it still lists the real
# driver's formats.
set(ZEM_TOOL_CWD ${CMAKE_BINARY_DIR}/tool_cwd)
file(MAKE_DIRECTORY ${ZEM_TOOL_CWD})
file(WRITE ${ZEM_TOOL_CWD}/zemiftif.dll "not a library")
add_test(NAME win32_tool_formats COMMAND zemtiff formats)
set_tests_properties(win32_tool_formats PROPERTIES ENVIRONMENT "${ZEM_WINE_ENV}" WORKING_DIRECTORY ${ZEM_TOOL_CWD}
  FIXTURES_REQUIRED win32_prefix PASS_REGULAR_EXPRESSION "format Legacy TIFF")

# The tool's commands run from the program's own folder, with the sample
# maker and the TIFF builder making their inputs; they fill the build's
# tool_runs/ folder, which the Linux comparison reads as $ZEM_WIN32_TOOL_RUNS.
target_link_libraries(test_win32_tool PRIVATE zem_tiffbuild)
add_dependencies(test_win32_tool zemtiff make_sample)
# Real files read in place, named as on Linux: Wine's drive Z: is the root.
get_filename_component(tool_fixtures "${ZEM_FIXTURES_DIR}" ABSOLUTE)
target_compile_definitions(test_win32_tool PRIVATE ZEM_LIBTIFF_FIXTURES="${tool_fixtures}")
zem_wine_path(ZEM_TOOL_RUNS_WINE_PATH ${CMAKE_BINARY_DIR}/tool_runs)
set_property(TEST win32_tool APPEND PROPERTY ENVIRONMENT "ZEM_TOOL_RUNS_OUT=${ZEM_TOOL_RUNS_WINE_PATH}")
