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
include(${CMAKE_SOURCE_DIR}/tests/catalogue/engines/engines.cmake)
zem_version_engines(services_engine)
# Wine names the build machine's root Z:; the system takes '/' in a path.
target_compile_definitions(test_win32_services PRIVATE ZEM_TEST_ENGINE_DIR="Z:${services_helpers}/engines")

# The code page tables are those of 1252, the one Wine takes for this locale.
set_property(TEST win32_services APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
