# What the services program needs besides its tests: a stand-in for the
# memory module that the tests plant where no suite module may come from,
# and stand-in engines that each carry one version resource. All lie in
# bin/services beside the program, which finds them from its own path.
set(services_helpers ${CMAKE_BINARY_DIR}/bin/services)

add_library(services_planted_zemramn SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_module.c)
set_target_properties(services_planted_zemramn PROPERTIES OUTPUT_NAME zemramn PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${services_helpers})
add_dependencies(test_win32_services services_planted_zemramn)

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
services_engine(zemtiffn_no_block)

# The code page tables are those of 1252, the one Wine takes for this locale.
set_property(TEST win32_services APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
