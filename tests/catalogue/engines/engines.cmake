# The stand-in engines of the version check (version_cases.h), each a small
# library that carries one version block: zem_version_engines(maker) calls
# maker(name [version block arguments...]) once for every engine.
function(zem_version_engines maker)
  set(engines
    "zemtiffn_51_180_0_0 FILE_VERSION 51.180.0.0 TRANSLATIONS 0409:04b0"
    "zemtiffn_51_179_9_9 FILE_VERSION 51.179.9.9 TRANSLATIONS 0409:04b0"
    "zemtiffn_50_999 FILE_VERSION 50.999 TRANSLATIONS 0409:04b0"
    "zemtiffn_50_10 FILE_VERSION 50.10 TRANSLATIONS 0409:04b0"
    "zemtiffn_52_0 FILE_VERSION 52.0 TRANSLATIONS 0409:04b0"
    "zemtiffn_60_1 FILE_VERSION 60.1 TRANSLATIONS 0409:04e4 0407:04b0"
    "zemtiffn_60 FILE_VERSION 60 TRANSLATIONS 0409:04b0"
    "zemtiffn_empty_version EMPTY_FILE_VERSION TRANSLATIONS 0409:04b0"
    "zemtiffn_no_file_version NO_FILE_VERSION TRANSLATIONS 0409:04b0"
    "zemtiffn_no_var_file_info FILE_VERSION 50.1 NO_VAR_FILE_INFO"
    "zemtiffn_empty_translations FILE_VERSION 50.1"
    "zemtiffn_other_table FILE_VERSION 50.1 TRANSLATIONS 0407:04b0 STRING_TABLE 040904b0"
    "zemtiffn_no_block")
  foreach(engine IN LISTS engines)
    separate_arguments(parts UNIX_COMMAND "${engine}")
    list(POP_FRONT parts name)
    cmake_language(CALL ${maker} ${name} ${parts})
  endforeach()
endfunction()
