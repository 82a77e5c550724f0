/*
 * Sends one line of bytes straight to the standard error descriptor, looping until the kernel has
 * taken all of it.
 */
#include "engine/diagnostics.h"

#include <cerrno>
#include <unistd.h>

namespace kelto {

void writeStandardErrorLine(const QByteArray& line) {
    QByteArray bytes = line;
    bytes.append('\n');
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        // Any other error drops the rest of the line silently.
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

void diagnostic(const QString& text) { writeStandardErrorLine(QByteArrayLiteral("Kelto ") + text.toUtf8()); }

}  // namespace kelto
