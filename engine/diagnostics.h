#pragma once

#include <QByteArray>
#include <QString>

namespace kelto {

// Writes "Kelto <text>" and a newline to standard error in one write.
void diagnostic(const QString& text);

// Writes `line` and a newline to standard error in one write (profiling lines).
void writeStandardErrorLine(const QByteArray& line);

}  // namespace kelto
