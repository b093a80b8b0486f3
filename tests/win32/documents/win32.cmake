# The documents writer fills the build's documents/ folder, which the Linux
# comparison (tests/win32_compare) reads as $ZEM_WIN32_DOCUMENTS.
zem_wine_path(ZEM_DOCUMENTS_WINE_PATH ${CMAKE_BINARY_DIR}/documents)
set_property(TEST win32_documents APPEND PROPERTY ENVIRONMENT "ZEM_DOCUMENTS_OUT=${ZEM_DOCUMENTS_WINE_PATH}")
