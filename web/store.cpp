// What the page's worker reads from a finished run to plot it: the sample
// store, where the reading left it.
#include "lindrel.h"

#include <emscripten.h>

extern "C" {
EMSCRIPTEN_KEEPALIVE double *web_t() { return t; }
EMSCRIPTEN_KEEPALIVE double *web_a() { return a; }
EMSCRIPTEN_KEEPALIVE int32_t web_last() { return last; }
}
