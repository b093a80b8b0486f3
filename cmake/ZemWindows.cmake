# The 32-bit Windows build (cmake/mingw-i686.cmake): what the POSIX build
# finds as packages of the system, this one takes from the build machine.

# The header-only libraries come from the build machine's packages, each
# through an include folder that holds that library alone, so that no header
# of the build machine's C library comes with it.
set(ZEM_HOST_HEADERS ${CMAKE_BINARY_DIR}/host_headers)
function(zem_host_headers name)  # name, then the folders or files to offer
  file(MAKE_DIRECTORY ${ZEM_HOST_HEADERS}/${name})
  foreach(item IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${item})
      message(FATAL_ERROR "/usr/include/${item} is missing: run scripts/deps.sh")
    endif()
    get_filename_component(leaf ${item} NAME)
    file(CREATE_LINK /usr/include/${item} ${ZEM_HOST_HEADERS}/${name}/${leaf} SYMBOLIC)
  endforeach()
endfunction()
zem_host_headers(boost boost)
zem_host_headers(utf8cpp utf8cpp/utf8.h utf8cpp/utf8)
zem_host_headers(utf8cpp_folder utf8cpp)
zem_host_headers(cli11 CLI)
zem_host_headers(nlohmann nlohmann)
# Included as <utf8.h> and as <utf8cpp/utf8.h>.
set(UTFCPP_INCLUDE_DIR ${ZEM_HOST_HEADERS}/utf8cpp ${ZEM_HOST_HEADERS}/utf8cpp_folder)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEM_HOST_HEADERS}/boost)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEM_HOST_HEADERS}/cli11)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEM_HOST_HEADERS}/nlohmann)

# Optimised as the POSIX builds are, at -O2: at -O3 GCC 12 warns falsely
# (-Wrestrict) inside the standard library's string code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

set(ZEM_PLATFORM_BACKEND win32)
set(ZEM_PLATFORM_LIBS kernel32 user32 version)

# The C runtime, the C++ standard library and the threads library go into
# each program and library, so that the suite's DLLs are all a host needs.
add_link_options(-static -static-libgcc -static-libstdc++)
# Libraries and programs lie side by side, where Windows finds a program's DLLs.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The version block tool runs on the build machine: made here, at configure
# time, with the build machine's own compiler.
set(ZEM_VERSION_BLOCK_TOOL ${CMAKE_BINARY_DIR}/host/zem_make_version_block)
set(source ${CMAKE_SOURCE_DIR}/tools/versionblock/make_version_block.cpp)
if(NOT EXISTS ${ZEM_VERSION_BLOCK_TOOL} OR ${source} IS_NEWER_THAN ${ZEM_VERSION_BLOCK_TOOL})
  find_program(ZEM_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host)
  execute_process(COMMAND ${ZEM_HOST_CXX} -std=c++20 -O1 ${source} -o ${ZEM_VERSION_BLOCK_TOOL}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "cannot build the version block tool for the build machine")
  endif()
endif()

# zem_windows_exports(target): the exports of a suite library and their
# numbers come from cmake/<target>.def; the file takes the suite's name
# (zemtiffn.dll), and its import library imports what the file exports by
# number alone by that number.
function(zem_windows_exports target)
  set(def ${CMAKE_SOURCE_DIR}/cmake/${target}.def)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" LINK_DEPENDS ${def})
  # No export beyond the .def file's, whatever the objects declare.
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
endfunction()

# zem_windows_delay_imports(target library...): `target` imports each suite
# library by the numbers of its .def file, as a delay import: the library is
# loaded at the first call into it, by platform/win32/delay_imports.cpp from
# the folder of `target` itself, rather than with `target` along the host's
# search order, which need not hold that folder. The platform layer learns
# the names (ZEM_DELAY_IMPORTS): GNU ld leaves the delay-import directory of
# the PE header empty, so they cannot be read back from the image.
function(zem_windows_delay_imports target)
  set(names "")
  foreach(library IN LISTS ARGN)
    set(def ${CMAKE_SOURCE_DIR}/cmake/${library}.def)
    set(delaylib ${CMAKE_BINARY_DIR}/delay/${library}.delay.a)
    add_custom_command(OUTPUT ${delaylib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${library}.dll --output-delaylib ${delaylib}
      DEPENDS ${def} VERBATIM)
    add_custom_target(${library}_delay_imports DEPENDS ${delaylib})
    add_dependencies(${target} ${library}_delay_imports ${library})
    target_link_libraries(${target} PRIVATE ${delaylib})
    list(APPEND names "\"${library}.dll\"")
  endforeach()
  list(JOIN names "," names)
  # Each name followed by a comma, for the list the names open.
  target_compile_definitions(zem_platform PRIVATE "ZEM_DELAY_IMPORTS=${names},")
endfunction()
