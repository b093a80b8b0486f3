# What the public headers promise a host, held against the build:
# - every function they declare, and every function type they name, names
#   its calling convention through ZEM_CALL (include/zemcall.h);
# - the export numbers zemtiffn.h and zemlocn.h give (ZEMT_ORDINAL_...,
#   ZEML_ORDINAL_...) are exactly those of the libraries' module definition
#   files, which the Windows linker takes.
# Run at configure time by the top CMakeLists.txt, and as a test:
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_public_headers.cmake

# Sets `out` to the problems found, one per entry.
function(zem_check_calling_conventions header out)
  file(STRINGS ${header} lines)
  get_filename_component(name ${header} NAME)
  set(problems "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ZEM[A-Z]*_API " AND NOT line MATCHES "ZEM_CALL [A-Za-z_][A-Za-z0-9_]*\\(")
      list(APPEND problems "${name}: a declaration without ZEM_CALL: ${line}")
    elseif(line MATCHES "^typedef .*\\(\\*" )
      list(APPEND problems "${name}: a function type without ZEM_CALL: ${line}")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

function(zem_check_export_numbers header def prefix out)
  file(STRINGS ${header} defines REGEX "^#define ${prefix}_ORDINAL_")
  set(given "")
  foreach(line IN LISTS defines)
    string(REGEX REPLACE "^#define ${prefix}_ORDINAL_([A-Za-z0-9_]+) ([0-9]+).*" "\\1 @\\2" entry "${line}")
    list(APPEND given "${entry}")
  endforeach()
  file(STRINGS ${def} exports REGEX "^ +[A-Za-z0-9_]+ @[0-9]+")
  set(exported "")
  foreach(line IN LISTS exports)
    string(REGEX REPLACE "^ +([A-Za-z0-9_]+) (@[0-9]+).*" "\\1 \\2" entry "${line}")
    list(APPEND exported "${entry}")
  endforeach()
  get_filename_component(header_name ${header} NAME)
  get_filename_component(def_name ${def} NAME)
  set(only_given ${given})
  list(REMOVE_ITEM only_given ${exported})
  set(only_exported ${exported})
  list(REMOVE_ITEM only_exported ${given})
  set(problems "")
  foreach(entry IN LISTS only_given)
    list(APPEND problems "${header_name} gives ${entry}, which ${def_name} does not export")
  endforeach()
  foreach(entry IN LISTS only_exported)
    list(APPEND problems "${def_name} exports ${entry}, which ${header_name} does not give")
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# Fails with every problem of the tree at `source`.
function(zem_check_public_headers source)
  set(all "")
  file(GLOB headers ${source}/include/*.h)
  foreach(header IN LISTS headers)
    zem_check_calling_conventions(${header} problems)
    list(APPEND all ${problems})
  endforeach()
  zem_check_export_numbers(${source}/include/zemtiffn.h ${source}/cmake/zemtiffn.def ZEMT problems)
  list(APPEND all ${problems})
  zem_check_export_numbers(${source}/include/zemlocn.h ${source}/cmake/zemlocn.def ZEML problems)
  list(APPEND all ${problems})
  if(all)
    list(JOIN all "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND SOURCE_DIR)
  zem_check_public_headers(${SOURCE_DIR})
endif()
