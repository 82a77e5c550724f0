// kelto-pdf-preview: one request as the only argument, one JSON answer on
// standard output, exit status 0 whatever the outcome.

#include "tools/kelto_pdf_preview.h"

using namespace kelto;

int main(int argc, char** argv) {
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
    KeltoPdfPreview::emitAnswer(KeltoPdfPreview::handle(arguments));
    return 0;
}
