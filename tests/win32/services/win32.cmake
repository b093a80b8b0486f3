# What the services program needs besides its tests: a stand-in for the
# memory module that the tests plant where no suite module may come from,
# and the stand-in engines of the version check, each carrying one version
# resource. All lie in bin/services beside the program.
set(services_helpers ${CMAKE_BINARY_DIR}/bin/services)

add_library(services_planted_zemramn SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_module.c)
set_target_properties(services_planted_zemramn PROPERTIES OUTPUT_NAME zemramn PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${services_helpers})
add_dependencies(test_win32_services services_planted_zemramn)

# The engines of tests/catalogue/engines/version_cases.h, as on Linux.
function(services_engine name)
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/tests/catalogue/engines/engine_mark.c)
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${services_helpers}/engines)
  if(ARGN)
    zem_version_block(${name} ${ARGN})
  endif()
  add_dependencies(test_win32_services ${name})
endfunction()
services_engine(zemtiffn_51_180_0_0 FILE_VERSION 51.180.0.0 TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_51_179_9_9 FILE_VERSION 51.179.9.9 TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_50_999 FILE_VERSION 50.999 TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_52_0 FILE_VERSION 52.0 TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_60_1 FILE_VERSION 60.1 TRANSLATIONS 0409:04e4 0407:04b0)
services_engine(zemtiffn_60 FILE_VERSION 60 TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_empty_version EMPTY_FILE_VERSION TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_no_file_version NO_FILE_VERSION TRANSLATIONS 0409:04b0)
services_engine(zemtiffn_no_var_file_info FILE_VERSION 50.1 NO_VAR_FILE_INFO)
services_engine(zemtiffn_empty_translations FILE_VERSION 50.1)
services_engine(zemtiffn_other_table FILE_VERSION 50.1 TRANSLATIONS 0407:04b0 STRING_TABLE 040904b0)
services_engine(zemtiffn_no_block)
# Wine names the build machine's root Z:; the system takes '/' in a path.
target_compile_definitions(test_win32_services PRIVATE ZEM_TEST_ENGINE_DIR="Z:${services_helpers}/engines")

# The code page tables are those of 1252, the one Wine takes for this locale.
set_property(TEST win32_services APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
