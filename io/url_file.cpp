// The URL back end: a URL read through the net service. Its read and seek
// entries are not wired in yet, so a URL record behaves as one whose entries
// are missing: reads and seeks fail with -1, and a URL is never written.
#include "io/backend_methods.h"
#include "zemiftif.h"

namespace {

constexpr int32_t kUrlCallFailed = -1;

// Nothing is open beyond the record itself, and the dispatch releases that
// (with the net module it holds).
int32_t url_close(IOFile &) { return 0; }

int32_t url_write(IOFile &, const void *, uint32_t) { return kErrAccessDenied; }

int32_t url_read(IOFile &, void *, uint32_t) { return kUrlCallFailed; }

int32_t url_seek(IOFile &, int32_t, int32_t) { return kUrlCallFailed; }

}  // namespace

const IOBackendMethods kUrlMethods = {url_close, url_write, url_read, url_seek};
