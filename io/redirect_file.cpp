// The redirect back end: a path that another module serves. The module's
// entries are not wired in yet, so a redirected record behaves as one whose
// module lacks every operation, and a close keeps it.
#include "io/backend_methods.h"
#include "io/file_functions.h"
#include "zemiftif.h"

namespace {

int32_t not_supported() { return MapLastError(kErrNotSupported); }

int32_t redirect_close(IOFile &) { return not_supported(); }

int32_t redirect_write(IOFile &, const void *, uint32_t) { return not_supported(); }

int32_t redirect_read(IOFile &, void *, uint32_t) { return not_supported(); }

int32_t redirect_seek(IOFile &, int32_t, int32_t) { return not_supported(); }

}  // namespace

const IOBackendMethods kRedirectMethods = {redirect_close, redirect_write, redirect_read, redirect_seek};
