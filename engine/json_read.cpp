/*
 * Looks up members of parsed JSON objects and converts them to typed values without throwing on a
 * missing or mistyped one. Lookups go through member(); the opt readers then check the type and
 * return none on a mismatch, and the readers with a fallback are thin wrappers over those.
 * Integers are read at three levels of strictness: integers only, whole floats too, or anything
 * whose text parses. Pointers and references handed out point into the caller's JSON, or to one
 * shared empty object, so the caller's JSON must outlive them.
 */
#include "engine/json_read.h"
#include "engine/json_lenient.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"

namespace kelto::jsonread {

// A member holding null still gives a non-null pointer, so callers that treat null as absent must
// test for it themselves or use present().
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* present(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v && !v->is_null() ? v : nullptr;
}

std::optional<QString> optString(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    // The type test must come first: get_ref throws on a value of another type. It also avoids
    // copying the string before the conversion.
    if (!v || !v->is_string()) return std::nullopt;
    return jsonToQString(v->get_ref<const std::string&>());
}

QString string(const Json& object, std::string_view key, const QString& fallback) {
    return optString(object, key).value_or(fallback);
}

std::optional<QString> optTextForm(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return jsonTextForm(*v);
}

QString textForm(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v ? jsonTextForm(*v) : QString();
}

bool blankTextForm(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null() || v->is_discarded()) return true;
    if (!v->is_string()) return false;  // numbers, words and JSON texts are never blank
    const std::string& bytes = v->get_ref<const std::string&>();
    return text::isBlankUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// The static lives until exit, so a reference to it can be returned where a temporary would
// dangle.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The parameter is named `o` because one named `object` would hide the function called here.
const Json& objectOrEmpty(const Json& o, std::string_view key) {
    const Json* v = object(o, key);
    return v ? *v : emptyObject();
}

std::optional<QString> optText(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    QString text = jsonTextForm(*v);
    if (text::isBlank(text)) return std::nullopt;
    return text;
}

std::optional<DateTime> optDateTime(const Json& object, std::string_view key) {
    const auto text = optText(object, key);
    if (!text) return std::nullopt;
    return DateTime::parse(*text);
}

std::optional<bool> optBool(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

bool boolean(const Json& object, std::string_view key, bool fallback) {
    return optBool(object, key).value_or(fallback);
}

std::optional<qint64> asInt(const Json& v) {
    // Unsigned must be tested first, since is_number_integer() is true for unsigned values too.
    // Read as signed, 9223372036854775808 would turn negative; here it gives none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<qint64> asIntOrWholeFloat(const Json& v) {
    if (auto i = asInt(v)) return i;
    if (!v.is_number_float()) return std::nullopt;
    const double d = v.get<double>();
    // 45.0 passes and gives 45; 45.5 differs from its truncation and gives none.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // The bounds are -2^63, which fits, and 2^63, which does not, hence `<` on one side and `>=`
    // on the other. INT64_MAX has no exact double, and converting a double out of range is
    // undefined behaviour.
    if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
    return qint64(d);
}

// Integers are accepted too, but those beyond 2^53 may be rounded to the nearest double.
std::optional<double> asDouble(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Unsigned values too large are clamped to INT64_MAX, while floats and texts out of range give
// none. Floats lose their fraction toward zero: 45.9 gives 45 and -45.9 gives -45. A string such
// as " 42 " gives 42, but "45.0" gives none, because toLongLong takes no fraction.
std::optional<qint64> asLenientInt(const Json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_number_unsigned())
        return qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
        return qint64(d);
    }
    bool ok = false;
    const qint64 parsed = text::trimmed(jsonTextForm(v)).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Compares the trimmed, lower-cased text form, so the string " Yes " is true. An unknown word
// gives none rather than false, which lets lenientFlag apply its fallback.
std::optional<bool> asLenientFlag(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return std::nullopt;
    const QString t = text::trimmed(jsonTextForm(v)).toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) return false;
    return std::nullopt;
}

std::optional<qint64> optLenientInt(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v ? asLenientInt(*v) : std::nullopt;
}

// Absent, null and unreadable values all become 0; use optLenientInt where a real 0 must be told
// apart.
qint64 lenientInt(const Json& object, std::string_view key) { return optLenientInt(object, key).value_or(0); }

bool lenientFlag(const Json& object, std::string_view key, bool fallback) {
    const Json* v = member(object, key);
    return (v ? asLenientFlag(*v) : std::nullopt).value_or(fallback);
}

std::optional<qint64> optInt(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v ? asInt(*v) : std::nullopt;
}

qint64 integer(const Json& object, std::string_view key, qint64 fallback) {
    return optInt(object, key).value_or(fallback);
}

std::optional<qint64> optIntOrWholeFloat(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v ? asIntOrWholeFloat(*v) : std::nullopt;
}

std::optional<double> optDouble(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v ? asDouble(*v) : std::nullopt;
}

double number(const Json& object, std::string_view key, double fallback) {
    return optDouble(object, key).value_or(fallback);
}

const Json* object(const Json& o, std::string_view key) {
    const Json* v = member(o, key);
    return v && v->is_object() ? v : nullptr;
}

const Json* array(const Json& o, std::string_view key) {
    const Json* v = member(o, key);
    return v && v->is_array() ? v : nullptr;
}

// Skipped items leave no gap, so positions in the result need not match those in the array.
QStringList stringList(const Json& o, std::string_view key) {
    QStringList out;
    if (const Json* a = array(o, key)) {
        for (const auto& item : *a) {
            if (item.is_string()) out << jsonToQString(item.get_ref<const std::string&>());
        }
    }
    return out;
}

}  // namespace kelto::jsonread
