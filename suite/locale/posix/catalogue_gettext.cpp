// Texts of the "zemsuite" domain through gettext: dgettext hands back the key
// itself when no catalogue has an entry for it.
#include <libintl.h>

#include "catalogue.h"

namespace {

constexpr const char *kDomain = "zemsuite";

// Bound once, when the library is loaded, so that a host's own
// bindtextdomain afterwards takes precedence.
__attribute__((constructor)) void bind_domain() {
  bindtextdomain(kDomain, ZEML_LOCALEDIR);
  bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace

const char *catalogue_text(const char *key) { return dgettext(kDomain, key); }
