# A host of someone else's: built into a folder of its own with another
# default calling convention, run in a third folder with nothing of the
# suite on PATH. It reads the sample document, which the sample maker puts
# there first.
set(host_cwd ${CMAKE_BINARY_DIR}/host_cwd)
file(MAKE_DIRECTORY ${host_cwd})
add_executable(win32_host ${CMAKE_CURRENT_LIST_DIR}/host.c ${CMAKE_CURRENT_LIST_DIR}/suite_calls.c)
target_include_directories(win32_host PRIVATE ${ZEM_PUBLIC_INCLUDE})
# The half that calls the suite (host.h) takes stdcall for its default.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/suite_calls.c PROPERTIES COMPILE_OPTIONS -mrtd)
set_target_properties(win32_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
add_dependencies(win32_host zemiftif zemtiffn zemlocn make_sample)
add_test(NAME win32_host_sample COMMAND make_sample doc.tif)
set_tests_properties(win32_host_sample PROPERTIES ENVIRONMENT "${ZEM_WINE_ENV}" WORKING_DIRECTORY ${host_cwd}
  FIXTURES_REQUIRED win32_prefix FIXTURES_SETUP win32_host_document)
add_test(NAME win32_host COMMAND win32_host ${ZEM_DRIVER_WINE_PATH} doc.tif)
set_tests_properties(win32_host PROPERTIES ENVIRONMENT "${ZEM_WINE_ENV};WINEPATH=" WORKING_DIRECTORY ${host_cwd}
  FIXTURES_REQUIRED "win32_prefix;win32_host_document")
