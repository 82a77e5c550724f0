#pragma once

// A reader of XML property lists (an application bundle's Info.plist), of
// our own: a binary property list is not read.

#include <QByteArray>
#include <QString>

#include "engine/json.h"

namespace kelto::propertylist {

// The value of the list as JSON: dict → object, array → array, string and
// date → string, data → its Base64 text, integer and real → number, true and
// false → Boolean. Throws FormatError for anything else.
Json parse(const QByteArray& bytes);

// parse() of a file, opened without following a link; FileSystemError when
// it cannot be read.
Json readFile(const QString& path);

}  // namespace kelto::propertylist
