# Layers point down. For every layer of the driver, with exactly the include
# roots its target gets: every header of the layer compiles on its own, and
# a header of the layer above is not found. Hosts and the tag engine get the
# same probe against the driver's internals.
set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/layering)
file(MAKE_DIRECTORY ${probe_dir})
set(probe_compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${ZEM_PUBLIC_INCLUDE} -I${UTFCPP_INCLUDE_DIR})

# A probe that must compile, including `headers` (paths below the top of the tree).
function(zem_probe_compiles name roots headers)
  set(text "")
  foreach(h IN LISTS headers)
    string(APPEND text "#include \"${h}\"\n")
  endforeach()
  file(WRITE ${probe_dir}/${name}.cpp "${text}")
  list(TRANSFORM roots PREPEND "-I${ZEM_LAYER_ROOTS}/")
  add_test(NAME layering.${name} COMMAND ${probe_compile} ${roots} ${probe_dir}/${name}.cpp)
endfunction()

# A probe that must fail because `header` cannot be found from `roots`.
function(zem_probe_refused name roots header)
  file(WRITE ${probe_dir}/${name}.cpp "#include \"${header}\"\n")
  list(TRANSFORM roots PREPEND "-I${ZEM_LAYER_ROOTS}/")
  add_test(NAME layering.${name} COMMAND ${probe_compile} ${roots} ${probe_dir}/${name}.cpp)
  string(REPLACE "." "\\." pattern "${header}")
  set_tests_properties(layering.${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${pattern}: No such file;'${pattern}' file not found")
endfunction()

function(zem_first_header folder out)
  file(GLOB headers RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(SORT headers)
  list(GET headers 0 first)
  set(${out} ${first} PARENT_SCOPE)
endfunction()

set(roots "")
list(LENGTH ZEM_LAYERS layer_count)
math(EXPR last "${layer_count} - 1")
foreach(i RANGE ${last})
  list(GET ZEM_LAYERS ${i} layer)
  list(APPEND roots ${layer})
  file(GLOB_RECURSE own RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${layer}/*.h)
  zem_probe_compiles(${layer}_headers_stand_alone "${roots}" "${own}")
  if(i LESS last)
    math(EXPR up "${i} + 1")
    list(GET ZEM_LAYERS ${up} above)
    zem_first_header(${above} header)
    zem_probe_refused(${layer}_cannot_include_${above} "${roots}" ${header})
  endif()
endforeach()

# The host sees platform services and the vocabulary, not the driver's records.
zem_first_header(frame header)
zem_probe_refused(tools_cannot_include_frame "tools;platform;support" ${header})
zem_first_header(support header)
zem_probe_refused(tagengine_cannot_include_support "" ${header})

# A relative include would step round the include roots.
add_test(NAME layering.no_relative_includes
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DFOLDERS=${ZEM_LAYERS};tools;suite;include"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/layering/no_relative_includes.cmake)
