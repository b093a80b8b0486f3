# Installs the build into a scratch prefix and builds and runs two hosts that
# know only what was installed: one found through the CMake package, which
# loads the driver at run time, and one linked through pkg-config. Then the
# guide's three programs, built from their installed copies, write a
# document, read it back, edit it and read it again, and libtiff reads each
# result without a warning.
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

foreach(header zemiftif.h zemtiffn.h zemlocn.h zemramn.h zemcall.h)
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

set(guide_dir "${prefix}/share/doc/zemtiff")
foreach(doc guide.md examples/open_document.h examples/read_pages.c examples/write_document.c
        examples/move_and_delete.c)
  if(NOT EXISTS "${guide_dir}/${doc}")
    message(FATAL_ERROR "${doc} was not installed into ${guide_dir}")
  endif()
endforeach()

# What the guide quotes of the programs is what the programs say.
file(READ "${guide_dir}/guide.md" guide)
set(programs "")
foreach(example open_document.h read_pages.c write_document.c move_and_delete.c)
  file(READ "${guide_dir}/examples/${example}" text)
  string(APPEND programs "${text}")
endforeach()
set(quotes 0)
string(FIND "${guide}" "```c\n" open)
while(NOT open EQUAL -1)
  math(EXPR open "${open} + 5")
  string(SUBSTRING "${guide}" ${open} -1 guide)
  string(FIND "${guide}" "```" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "the guide's quote ${quotes} does not end")
  endif()
  string(SUBSTRING "${guide}" 0 ${close} quote)
  string(FIND "${programs}" "${quote}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the guide quotes what no example program says:\n${quote}")
  endif()
  math(EXPR quotes "${quotes} + 1")
  string(SUBSTRING "${guide}" ${close} -1 guide)
  string(FIND "${guide}" "```c\n" open)
endwhile()
if(quotes LESS 3)
  message(FATAL_ERROR "the guide quotes ${quotes} pieces of the programs")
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
         "-DZEM_EXPECTED_PREFIX=${prefix}" "-DZEM_EXAMPLES_DIR=${guide_dir}/examples")
run_step("build the host" ${CMAKE_COMMAND} --build "${host_build}")

run_step("the loading host" "${host_build}/consumer" "${scratch}")
message(STATUS "${step_output}")
run_step("the linked host" "${host_build}/linked")
message(STATUS "${step_output}")

# The guide's programs. write_document's page p holds the bytes
# p * 64 + r * 8 + c / 2 of its 16 x 8 pixels: the sums below are theirs.
set(sum1 12224)
set(sum2 20416)
set(sum3 28608)
set(document "${scratch}/guide.tif")

function(expect_lines what output)
  foreach(line ${ARGN})
    string(FIND "${output}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what} does not say \"${line}\":\n${output}")
    endif()
  endforeach()
endfunction()

# read_pages and libtiff agree on the document's pages, given as the sums
# of their bytes in page order.
function(expect_pages what)
  list(LENGTH ARGN count)
  set(ours "")
  set(theirs "")
  set(page 0)
  foreach(sum ${ARGN})
    math(EXPR page "${page} + 1")
    list(APPEND ours "page ${page}: 16 x 8, 128 bytes in 2 strips, sum ${sum}")
    list(APPEND theirs "page ${page}: sum ${sum}")
  endforeach()
  run_step("read_pages ${what}" "${host_build}/read_pages" "${document}")
  expect_lines("read_pages ${what}" "${step_output}" ${ours} "${document}: ${count} pages")
  run_step("libtiff ${what}" "${host_build}/libtiff_reads" "${document}" ${count})
  expect_lines("libtiff ${what}" "${step_output}" ${theirs})
endfunction()

run_step("write_document" "${host_build}/write_document" "${document}")
expect_lines("write_document" "${step_output}" "${document}: 3 pages written")
expect_pages("after write_document" ${sum1} ${sum2} ${sum3})
file(SIZE "${document}" written_size)

run_step("move_and_delete" "${host_build}/move_and_delete" "${document}")
expect_lines("move_and_delete" "${step_output}" "${document}: page 3 moved to 1, page 2 deleted, 2 pages left")
expect_pages("after move_and_delete" ${sum3} ${sum2})
# The close rewrote the document without the deleted page.
file(SIZE "${document}" edited_size)
if(NOT edited_size LESS written_size)
  message(FATAL_ERROR "the edited document has ${edited_size} bytes, the written one ${written_size}")
endif()
message(STATUS "the guide's programs: written, read, edited and read again")
