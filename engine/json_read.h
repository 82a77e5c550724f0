#pragma once

// Lenient reading of JSON from files and peers: a missing or mistyped value
// gives the caller's default, never an exception. Integer readers come in two
// forms because formats differ on whether 45.0 counts as the integer 45.

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto::jsonread {

// The member `key` of an object, or nullptr when `object` is not an object or
// lacks it.
const Json* member(const Json& object, std::string_view key);
// The same, and nullptr for a null value too.
const Json* present(const Json& object, std::string_view key);

std::optional<QString> optString(const Json& object, std::string_view key);
QString string(const Json& object, std::string_view key, const QString& fallback = {});

std::optional<bool> optBool(const Json& object, std::string_view key);
bool boolean(const Json& object, std::string_view key, bool fallback);

// JSON integers only (a float such as 45.0 is refused), within 64 bits.
std::optional<qint64> optInt(const Json& object, std::string_view key);
qint64 integer(const Json& object, std::string_view key, qint64 fallback);

// JSON integers, and floats whose value is a whole number within 64 bits.
std::optional<qint64> optIntOrWholeFloat(const Json& object, std::string_view key);

// Any finite JSON number.
std::optional<double> optDouble(const Json& object, std::string_view key);
double number(const Json& object, std::string_view key, double fallback);

// Members that are objects or arrays; nullptr otherwise.
const Json* object(const Json& object, std::string_view key);
const Json* array(const Json& object, std::string_view key);

// The strings of an array member, skipping other values.
QStringList stringList(const Json& object, std::string_view key);

// The member's text form (jsonTextForm), blank kept; none when it is absent
// or null. textForm reads those as empty.
std::optional<QString> optTextForm(const Json& object, std::string_view key);
QString textForm(const Json& object, std::string_view key);
// text::isBlank(textForm(object, key)), without converting a string (an
// answer delta's text can be long).
bool blankTextForm(const Json& object, std::string_view key);

// The member when it is an object, else an empty object.
const Json& objectOrEmpty(const Json& object, std::string_view key);
// One shared empty object, for a value read as an object that is not one.
const Json& emptyObject();

// The value's text form (jsonTextForm); absent, null or blank after trimming
// reads as none, anything else is kept untrimmed.
std::optional<QString> optText(const Json& object, std::string_view key);
// optText parsed as an ISO-8601 date-time; unparsable reads as none.
std::optional<DateTime> optDateTime(const Json& object, std::string_view key);

// Value-level forms of the same rules.
std::optional<qint64> asInt(const Json& value);
std::optional<qint64> asIntOrWholeFloat(const Json& value);
std::optional<double> asDouble(const Json& value);

}  // namespace kelto::jsonread
