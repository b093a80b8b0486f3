# zem_version_block(target FILE_VERSION text | EMPTY_FILE_VERSION | NO_FILE_VERSION
#                   [TRANSLATIONS lang:codepage...] [NO_VAR_FILE_INFO] [STRING_TABLE key])
# Gives `target` (a library) a version block with these contents, made by
# zem_make_version_block at build time (ZEM_VERSION_BLOCK_TOOL): linked into a
# section of its own on POSIX, compiled as the VERSIONINFO resource (type 16,
# id 1) on Windows, where the system's version functions read it.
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
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/version_blocks)
  if(WIN32)
    set(block ${dir}/${target}.bin)
    set(out ${dir}/${target}.rc)
    file(WRITE ${out}.in "1 16 \"${block}\"\n")
    configure_file(${out}.in ${out} COPYONLY)
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${block})
    list(APPEND args --binary)
  else()
    set(block ${dir}/${target}.c)
    set(out ${block})
  endif()
  add_custom_command(OUTPUT ${block}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ZEM_VERSION_BLOCK_TOOL} -o ${block} ${args}
    DEPENDS ${ZEM_VERSION_BLOCK_TOOL}
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  if(WIN32)
    # The resource compiler learns nothing of the block's own dependency.
    add_custom_target(${target}_version_block DEPENDS ${block})
    add_dependencies(${target} ${target}_version_block)
  endif()
endfunction()
