# The edit protocol's tests of tests/commit, built for Windows: the writer
# lock, the flushes, the batches and the wipe on Win32 handles (LockFileEx,
# FlushFileBuffers). libtiff is Linux's alone, so a fresh handle of the
# driver judges the documents (fixtures/driver_judge.h); that the judge
# agrees with libtiff is a Linux test of its own, which stays there.
file(GLOB commit_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/commit/*_test.cpp)
list(FILTER commit_tests EXCLUDE REGEX "/driver_judge_test\\.cpp$")
zem_win32_program(commit ${commit_tests} ${CMAKE_SOURCE_DIR}/tests/fixtures/driver_judge.cpp
  ${CMAKE_SOURCE_DIR}/tests/fixtures/param_names.cpp)
target_link_libraries(test_win32_commit PRIVATE zem_tiffbuild)
