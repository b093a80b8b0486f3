# A C host that links to nothing of ours: the program finds every entry
# point at run time.
add_executable(win32_entries ${CMAKE_CURRENT_LIST_DIR}/entries.c)
target_include_directories(win32_entries PRIVATE ${ZEM_PUBLIC_INCLUDE})
# Only the system's version functions, to read the libraries' version resources.
target_link_libraries(win32_entries PRIVATE version)
add_dependencies(win32_entries zemiftif zemtiffn zemlocn zemramn)
add_test(NAME win32_entries COMMAND win32_entries)
set_tests_properties(win32_entries PROPERTIES ENVIRONMENT "${ZEM_WINE_ENV}" FIXTURES_REQUIRED win32_prefix)
