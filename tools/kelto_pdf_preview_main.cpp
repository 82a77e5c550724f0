// kelto-pdf-preview: one request as the only argument, one JSON answer on
// standard output, exit status 0 whatever the outcome.

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tools/kelto_pdf_preview.h"

using namespace kelto;

int main(int argc, char** argv) {
    // A page's buffers of several MiB come from the heap and stay there once
    // freed, so the PNG and the answer reuse the page's memory instead of
    // faulting in fresh pages, which cost more than the work on them.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
    KeltoPdfPreview::emitAnswer(KeltoPdfPreview::handle(arguments));
    return 0;
}
