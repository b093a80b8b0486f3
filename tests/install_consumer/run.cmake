# Installs the build into a scratch prefix and builds and runs two hosts that
# know only what was installed: one found through the CMake package, which
# loads the driver at run time, and one linked through pkg-config.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... [-DSANITIZE=ON] -P run.cmake

foreach(var SOURCE_DIR BUILD_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()

set(work "${BUILD_DIR}/install_consumer")
set(prefix "${work}/prefix")
set(host_build "${work}/build")
set(scratch "${work}/scratch")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${scratch}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(header zemiftif.h zemtiffn.h zemlocn.h zemramn.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "${header} was not installed into ${prefix}/include")
  endif()
endforeach()

# The memory module lies beside the installed driver: the driver takes it
# from its own directory alone.
file(GLOB_RECURSE installed_drivers "${prefix}/*/libzemiftif.so")
if(NOT installed_drivers)
  message(FATAL_ERROR "libzemiftif.so was not installed under ${prefix}")
endif()
list(GET installed_drivers 0 installed_driver)
get_filename_component(driver_dir "${installed_driver}" DIRECTORY)
if(NOT EXISTS "${driver_dir}/libzemramn.so")
  message(FATAL_ERROR "libzemramn.so was not installed beside the driver in ${driver_dir}")
endif()

# The host's man page goes where man finds it.
if(NOT EXISTS "${prefix}/share/man/man1/zemtiff.1")
  message(FATAL_ERROR "zemtiff.1 was not installed into ${prefix}/share/man/man1")
endif()

# The same compiler as the driver's build, so sanitizer runtimes match.
load_cache("${BUILD_DIR}" READ_WITH_PREFIX main_ CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_GENERATOR)

file(GLOB_RECURSE pc_files "${prefix}/*/zemiftif.pc")
if(NOT pc_files)
  message(FATAL_ERROR "zemiftif.pc was not installed under ${prefix}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
run_step("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}" "PKG_CONFIG_LIBDIR=${pc_dir}"
         ${PKG_CONFIG} --cflags --libs zemiftif)
string(STRIP "${step_output}" pc_flags)
# pkg-config may print the prefix through "..": compare real directories.
get_filename_component(real_include "${prefix}/include" REALPATH)
string(REGEX MATCH "-I([^ ]+)" _ "${pc_flags}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "pkg-config gives no include directory: ${pc_flags}")
endif()
get_filename_component(pc_include "${CMAKE_MATCH_1}" REALPATH)
if(NOT pc_include STREQUAL real_include)
  message(FATAL_ERROR "pkg-config points at ${pc_include}, not the installed ${real_include}: ${pc_flags}")
endif()
message(STATUS "pkg-config zemiftif: ${pc_flags}")

if(NOT DEFINED SANITIZE OR SANITIZE STREQUAL "")
  set(SANITIZE OFF)
endif()
run_step("configure the host" ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pc_dir}"
         ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/install_consumer/host" -B "${host_build}"
         -G "${main_CMAKE_GENERATOR}" -DCMAKE_C_COMPILER=${main_CMAKE_C_COMPILER}
         "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DSANITIZE=${SANITIZE}
         "-DZEM_EXPECTED_PREFIX=${prefix}")
run_step("build the host" ${CMAKE_COMMAND} --build "${host_build}")

run_step("the loading host" "${host_build}/consumer" "${scratch}")
message(STATUS "${step_output}")
run_step("the linked host" "${host_build}/linked")
message(STATUS "${step_output}")
