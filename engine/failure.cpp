/*
 * Builds the exception types and their text. Each subclass fixes its code in the constructor and
 * adds its prefix in toString(), which what() then serves to code that knows only std::exception.
 */
#include "engine/failure.h"

#include <cstring>

namespace kelto {

Failure::Failure(QString code, QString message) : m_code(std::move(code)), m_message(std::move(message)) {}
Failure::~Failure() = default;

QString Failure::toString() const { return m_message; }

const char* Failure::what() const noexcept {
    // The text is stored in the object because the returned pointer must outlive this call. It
    // holds until the next what() on the same object.
    m_what = toString().toStdString();
    return m_what.c_str();
}

FormatError::FormatError(QString message) : Failure(QStringLiteral("format_error"), std::move(message)) {}
QString FormatError::toString() const { return QStringLiteral("FormatException: ") + message(); }

StateError::StateError(QString message) : Failure(QStringLiteral("bad_state"), std::move(message)) {}
QString StateError::toString() const { return QStringLiteral("Bad state: ") + message(); }

ArgumentError::ArgumentError(QString message) : Failure(QStringLiteral("invalid_argument"), std::move(message)) {}
QString ArgumentError::toString() const { return QStringLiteral("Invalid argument(s): ") + message(); }

FileSystemError::FileSystemError(QString message, QString path, QString osError, int osCode)
    : Failure(QStringLiteral("file_system_error"), std::move(message)),
      m_path(std::move(path)),
      m_osError(std::move(osError)),
      m_osCode(osCode) {}

QString FileSystemError::toString() const {
    QString text = QStringLiteral("FileSystemException: ") + message();
    if (!m_path.isEmpty()) text += QStringLiteral(", path = '") + m_path + QLatin1Char('\'');
    // With text "No such file" and code 2 this adds " (OS Error: No such file, errno = 2)";
    // without a text the code is left out too.
    if (!m_osError.isEmpty()) {
        text += QStringLiteral(" (OS Error: ") + m_osError + QStringLiteral(", errno = ") + QString::number(m_osCode) +
                QLatin1Char(')');
    }
    return text;
}

// Takes the code as an argument so that a caller can save errno before building strings, which may
// change it.
FileSystemError FileSystemError::fromErrno(const QString& message, const QString& path, int err) {
    return FileSystemError(message, path, QString::fromLocal8Bit(std::strerror(err)), err);
}

}  // namespace kelto
