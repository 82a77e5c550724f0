/*
 * Turns an XML property list into Json and refuses whatever it does not expect with a FormatError.
 * readFile loads a regular file of limited size and hands the bytes to parse, which checks the
 * plist wrapper and calls the recursive value for its content. All of them advance one shared
 * QXmlStreamReader, so each step must leave it where the next expects it: value starts on a start
 * element and returns on the matching end element.
 */
#include "tools/kelto_property_list.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/failure.h"

namespace kelto::propertylist {

namespace {

// Bounds the recursion of value: the outermost value has depth 1, so depth 64 is accepted and 65
// refused.
constexpr int kMaxDepth = 64;
// Far beyond any Info.plist; a larger file is not one.
constexpr qint64 kMaxBytes = qint64(4) * 1024 * 1024;

// Being noreturn lets nextValue and value end in a call to it without a return statement.
[[noreturn]] void refuse(const QString& why) {
    throw FormatError(QStringLiteral("Not an XML property list: %1").arg(why));
}

// The next start element, skipping white space and comments; false at an end element.
bool nextValue(QXmlStreamReader& xml) {
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement: return false;
            case QXmlStreamReader::Characters:
                if (!xml.isWhitespace()) refuse(QStringLiteral("text between values"));
                break;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction: break;
            // A parse error arrives here as an Invalid token, and the end of the document as
            // EndDocument.
            default: refuse(QStringLiteral("unexpected content"));
        }
    }
    refuse(xml.hasError() ? xml.errorString() : QStringLiteral("unexpected end"));
}

// Leaves the reader on the element's end tag, as value must; a child element is an error.
QString textOf(QXmlStreamReader& xml) {
    QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError()) refuse(xml.errorString());
    return text;
}

Json value(QXmlStreamReader& xml, int depth) {
    if (depth > kMaxDepth) refuse(QStringLiteral("nested too deeply"));
    const QStringView name = xml.name();
    if (name == u"dict") {
        Json object = Json::object();
        // Each nested call consumes its own end tag, so the end element that stops this loop is
        // the dict's.
        while (nextValue(xml)) {
            if (xml.name() != u"key") refuse(QStringLiteral("a dict entry without key"));
            const std::string key = qStringToJson(textOf(xml));
            if (!nextValue(xml)) refuse(QStringLiteral("a key without value"));
            // For a repeated key the last value wins.
            object[key] = value(xml, depth + 1);
        }
        return object;
    }
    if (name == u"array") {
        Json array = Json::array();
        while (nextValue(xml)) array.push_back(value(xml, depth + 1));
        return array;
    }
    // Dates stay as written, and data below stays Base64 text with only its white space removed,
    // so all three become plain Json strings.
    if (name == u"string" || name == u"date") return qStringToJson(textOf(xml));
    if (name == u"data") return qStringToJson(textOf(xml).remove(QRegularExpression(QStringLiteral("[\\t\\n\\r ]"))));
    if (name == u"integer") {
        bool ok = false;
        // Decimal only: "0x1F" and 9223372036854775808, one past the largest qint64, are both
        // refused.
        const qint64 number = textOf(xml).trimmed().toLongLong(&ok);
        if (!ok) refuse(QStringLiteral("a bad integer"));
        return number;
    }
    if (name == u"real") {
        bool ok = false;
        const double number = textOf(xml).trimmed().toDouble(&ok);
        if (!ok) refuse(QStringLiteral("a bad real"));
        return number;
    }
    if (name == u"true" || name == u"false") {
        // Taken before nextValue moves the reader, because name is only a view into the reader's
        // own storage.
        const bool truth = name == u"true";
        if (nextValue(xml)) refuse(QStringLiteral("content inside a Boolean"));
        return truth;
    }
    refuse(QStringLiteral("unknown element ") + name.toString());
}

}  // namespace

Json parse(const QByteArray& bytes) {
    if (bytes.startsWith("bplist")) refuse(QStringLiteral("a binary property list"));
    QXmlStreamReader xml(bytes);
    if (!nextValue(xml) || xml.name() != u"plist") refuse(QStringLiteral("no plist element"));
    if (!nextValue(xml)) refuse(QStringLiteral("an empty plist"));
    Json result = value(xml, 1);
    // Besides finding a second value, this call moves the reader onto the plist's end tag.
    if (nextValue(xml)) refuse(QStringLiteral("more than one value"));
    // Reads on to the real end, since errors after the plist show only once the reader gets there.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) refuse(QStringLiteral("content after the plist"));
    }
    if (xml.hasError()) refuse(xml.errorString());
    return result;
}

Json readFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat can refuse it;
    // O_NOFOLLOW refuses a link as the last component.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), path, errno);
    struct stat st {};
    const bool unreadable = ::fstat(fd, &st) != 0;
    if (unreadable || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
        // Saved before close can change errno; 0 marks a refusal by type or size.
        const int err = unreadable ? errno : 0;
        ::close(fd);
        throw FileSystemError(
            QStringLiteral("Cannot read file"), path,
            err ? QString::fromLocal8Bit(::strerror(err)) : QStringLiteral("not a small regular file"));
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), path, err);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        // The file may grow after fstat, so the limit is applied here too: at most 4194304 + 16384
        // bytes are held.
        if (bytes.size() > kMaxBytes) break;
    }
    ::close(fd);
    return parse(bytes);
}

}  // namespace kelto::propertylist
