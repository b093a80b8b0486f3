# Run after a test program is linked: lists its GoogleTest cases and writes
# CTEST_FILE, which adds one ctest test for each group of at most GROUP
# cases of one suite (each case its own test when GROUP is 1), run as one
# process with a filter that names them. A test program starts in some
# milliseconds, and the sanitizers' start and leak check take tens of them:
# for most cases that is more than the case itself.
#
#   cmake -DTEST_EXECUTABLE=... -DCTEST_FILE=... -DGROUP=n -DWORKING_DIR=...
#         -DENVIRONMENT=... -DDISCOVERY_TIMEOUT=s -P zem_test_groups.cmake
#
# A group of one suite's cases is named after the suite ("Suite", or
# "Suite#2" for its second group); a case alone keeps its own name
# ("Suite.Case"). The program's main answers 77 when every case of the run
# skipped, which ctest reports as skipped.

foreach(var TEST_EXECUTABLE CTEST_FILE GROUP WORKING_DIR DISCOVERY_TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "zem_test_groups.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

set(script "")
set(suite "")
set(cases "")

# Adds the tests of the cases gathered for `suite`.
function(flush_suite)
  list(LENGTH cases count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR groups "(${count} + ${GROUP} - 1) / ${GROUP}")
  set(text "")
  foreach(g RANGE 1 ${groups})
    math(EXPR first "(${g} - 1) * ${GROUP}")
    list(SUBLIST cases ${first} ${GROUP} members)
    if(GROUP EQUAL 1)
      set(name "${suite}.${members}")
      set(filter "${suite}.${members}")
    else()
      if(groups EQUAL 1)
        set(name "${suite}")
        set(filter "${suite}.*")
      else()
        set(name "${suite}#${g}")
        list(TRANSFORM members PREPEND "${suite}.")
        list(JOIN members ":" filter)
      endif()
    endif()
    string(APPEND text "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
      "SKIP_RETURN_CODE 77 ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  endforeach()
  set(script "${script}${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A comment ("  # GetParam() = ...") follows some names.
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases "")
  elseif(line MATCHES "^  +([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    # A disabled case runs in no group, as GoogleTest runs it in no run.
    if(NOT suite MATCHES "^DISABLED_|/DISABLED_" AND NOT case MATCHES "^DISABLED_")
      list(APPEND cases "${case}")
    endif()
  endif()
endforeach()
flush_suite()

file(WRITE "${CTEST_FILE}" "${script}")
