// The back ends of the handle-taking default I/O functions, in the manner of
// a driver's function table: each back end fills one IOBackendMethods record,
// and the dispatch finds the record's back end and calls through its table.
// A back end that grows (the URL reader, module redirection) replaces the
// functions of its own table and touches nothing else.
#pragma once

#include <cstdint>

struct IOFile;

// Each method returns what the default function of its name returns for the
// record. A close that returns 0 hands the record back to the dispatch,
// which ends the handle and releases it; any other result keeps both, unless
// endsOnFailedClose (when given) says the close has ended the record's file
// all the same.
struct IOBackendMethods {
  int32_t (*close)(IOFile &record);
  int32_t (*write)(IOFile &record, const void *buffer, uint32_t count);
  int32_t (*read)(IOFile &record, void *buffer, uint32_t count);
  int32_t (*seek)(IOFile &record, int32_t offset, int32_t origin);
  bool (*endsOnFailedClose)(const IOFile &record) = nullptr;
};

// A file of the local file system (local_file.cpp).
extern const IOBackendMethods kLocalFileMethods;
// A URL read through the net service (url_file.cpp).
extern const IOBackendMethods kUrlMethods;
// A path that another module serves (redirect_file.cpp).
extern const IOBackendMethods kRedirectMethods;
