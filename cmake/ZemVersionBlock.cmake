# zem_version_block(target FILE_VERSION text | EMPTY_FILE_VERSION | NO_FILE_VERSION
#                   [TRANSLATIONS lang:codepage...] [NO_VAR_FILE_INFO] [STRING_TABLE key])
# Links a version block with these contents into `target` (a library), made
# by zem_make_version_block at build time.
function(zem_version_block target)
  cmake_parse_arguments(PARSE_ARGV 1 VB "EMPTY_FILE_VERSION;NO_FILE_VERSION;NO_VAR_FILE_INFO"
    "FILE_VERSION;STRING_TABLE" "TRANSLATIONS")
  set(args "")
  if(VB_FILE_VERSION)
    list(APPEND args --file-version ${VB_FILE_VERSION})
  elseif(VB_EMPTY_FILE_VERSION)
    list(APPEND args --empty-file-version)
  else()
    list(APPEND args --no-file-version)
  endif()
  foreach(t IN LISTS VB_TRANSLATIONS)
    list(APPEND args --translation ${t})
  endforeach()
  if(VB_NO_VAR_FILE_INFO)
    list(APPEND args --no-var-file-info)
  endif()
  if(VB_STRING_TABLE)
    list(APPEND args --string-table ${VB_STRING_TABLE})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/version_blocks/${target}.c)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/version_blocks
    COMMAND zem_make_version_block -o ${out} ${args}
    DEPENDS zem_make_version_block
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
