#pragma once

// Failures are values with a stable code and message, thrown as exceptions
// and caught where the user sees them. Their text forms keep the wording peers
// and classifiers look for ("FormatException: …", "Bad state: …").

#include <QString>

#include <exception>
#include <string>

namespace kelto {

class Failure : public std::exception {
public:
    Failure(QString code, QString message);
    ~Failure() override;

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    // The text a user or peer sees.
    virtual QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_code;
    QString m_message;
    mutable std::string m_what;
};

// Text that is not what its format demands: "FormatException: <message>".
class FormatError : public Failure {
public:
    explicit FormatError(QString message);
    QString toString() const override;
};

// A call made when the object's state does not allow it: "Bad state: <message>".
class StateError : public Failure {
public:
    explicit StateError(QString message);
    QString toString() const override;
};

// A value passed to an operation that it cannot take: "Invalid argument(s): <message>".
class ArgumentError : public Failure {
public:
    explicit ArgumentError(QString message);
    QString toString() const override;
};

// A file-system operation that failed:
// "FileSystemException: <message>, path = '<path>' (OS Error: …)".
class FileSystemError : public Failure {
public:
    FileSystemError(QString message, QString path, QString osError = {}, int osCode = 0);
    const QString& path() const { return m_path; }
    const QString& osError() const { return m_osError; }
    int osCode() const { return m_osCode; }
    QString toString() const override;

    // The failure of a call that set errno.
    static FileSystemError fromErrno(const QString& message, const QString& path, int err);

private:
    QString m_path;
    QString m_osError;
    int m_osCode = 0;
};

}  // namespace kelto
