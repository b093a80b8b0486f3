// The Windows build carries no message catalogues: every key is its own,
// English, text.
#include "catalogue.h"

const char *catalogue_text(const char *key) { return key; }
