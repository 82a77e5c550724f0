/*
 * Turns a message from an office page into a checked event, or into nothing. `intake` first
 * matches the page against the tab's origin, then hands the body to `event`, which picks a branch
 * by the "type" text and tests the members that branch needs. The helpers give null, false or none
 * for a missing, mistyped or oversized member, and the branch then drops the whole report. Checks
 * come before `take`, because it empties the member it moves. No state is kept between calls.
 */
#include "host/kelto_office_reports.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/json_read.h"
#include "host/kelto_browser_url_rules.h"

namespace kelto::officereports {

namespace {

const Json* stringMember(const Json& body, const char* key) {
    const Json* value = jsonread::member(body, key);
    return value && value->is_string() ? value : nullptr;
}

// Null or a non-string counts as no match, so a lookup result can be passed in unchecked; after
// true, the caller may dereference `value`.
bool oneOf(const Json* value, std::initializer_list<const char*> texts) {
    if (!value || !value->is_string()) return false;
    const auto& s = value->get_ref<const std::string&>();
    for (const char* t : texts) {
        if (s == t) return true;
    }
    return false;
}

// Counting stops past `limit`, so a long text costs no more than the bound.
bool withinCharacters(const std::string& utf8, qsizetype limit) {
    // Every character takes at least one byte.
    if (qsizetype(utf8.size()) <= limit) return true;
    const QString text = QString::fromStdString(utf8);
    // A character also takes at least one UTF-16 unit, so only a text over both bounds is walked.
    // With a limit of 120, 100 Chinese characters of three bytes are 300 bytes but 100 units and
    // pass here; 70 emoji of two units each make 140 and must be counted.
    if (text.size() <= limit) return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > limit) return false;
    }
    return true;
}

// Text in UTF-8 never has fewer bytes than it has UTF-16 units, so a byte length within the limit
// settles the matter without a conversion.
bool withinUnits(const std::string& utf8, qsizetype limit) {
    if (qsizetype(utf8.size()) <= limit) return true;
    return QString::fromStdString(utf8).size() <= limit;
}

// A non-empty text of at most `limit` characters or UTF-16 units.
const Json* boundedText(const Json& body, const char* key, qsizetype limit, bool units, bool allowEmpty) {
    const Json* value = stringMember(body, key);
    if (!value) return nullptr;
    const auto& s = value->get_ref<const std::string&>();
    if (s.empty() && !allowEmpty) return nullptr;
    return (units ? withinUnits(s, limit) : withinCharacters(s, limit)) ? value : nullptr;
}

std::optional<double> coordinate(const Json& rect, const char* key, bool nonNegative) {
    const Json* value = jsonread::member(rect, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double d = value->get<double>();
    // The limit is inclusive on both sides: 10'000'000 passes, and so does -10'000'000 unless the
    // coordinate must not be negative.
    if (!std::isfinite(d) || std::abs(d) > kRectLimit || (nonNegative && d < 0)) return std::nullopt;
    return d;
}

// Null for no rect; none for a rect that drops the report.
std::optional<Json> rect(const Json& body) {
    const Json* value = jsonread::member(body, "rect");
    // A missing or null rect is valid and becomes a JSON null inside a filled optional; callers
    // must keep that apart from the empty optional, which rejects the report.
    if (!value || value->is_null()) return Json(nullptr);
    if (!value->is_object()) return std::nullopt;
    const auto x = coordinate(*value, "x", false);
    const auto y = coordinate(*value, "y", false);
    const auto width = coordinate(*value, "width", true);
    const auto height = coordinate(*value, "height", true);
    if (!x || !y || !width || !height) return std::nullopt;
    return Json{{"x", *x}, {"y", *y}, {"width", *width}, {"height", *height}};
}

std::optional<qint64> attempt(const Json& body) {
    const Json* value = jsonread::member(body, "attempt");
    if (!value || !value->is_number_integer()) return std::nullopt;
    // An integer may be held as signed or unsigned. The unsigned form is bounded before the cast,
    // since 9223372036854775808 would not fit a qint64; a fraction such as 1.5 has already been
    // turned away.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u < 1 || u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    const auto i = value->get<std::int64_t>();
    return i >= 1 ? std::optional<qint64>(i) : std::nullopt;
}

// Moves the value out instead of copying a long text. Call it only for a member already checked:
// `body[key]` would add a missing one.
Json take(Json& body, const char* key) { return std::move(body[key]); }

}  // namespace

qsizetype characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

bool isUuid(const QString& text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The hyphens of the 8-4-4-4-12 form fall after 8, 13, 18 and 23 characters, counting the
        // earlier hyphens. Elsewhere only ASCII digits and letters a to f pass.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

std::optional<Json> event(const QString& tabId, Json body) {
    if (!body.is_object()) return std::nullopt;
    const Json* typeValue = stringMember(body, "type");
    if (!typeValue) return std::nullopt;
    const std::string type = typeValue->get<std::string>();
    const std::string id = tabId.toStdString();

    if (type == "dirty") {
        const Json* dirty = jsonread::member(body, "dirty");
        if (!dirty || !dirty->is_boolean()) return std::nullopt;
        return Json{{"id", id}, {"dirty", dirty->get<bool>()}};
    }
    if (type == "quick-edit") {
        // The observation may be empty but must be present; the selected text must have content.
        if (!boundedText(body, "observation", kObservationCharacters, false, true) ||
            !boundedText(body, "selectedText", kSelectedTextCharacters, false, false)) {
            return std::nullopt;
        }
        return Json{{"id", id},
                    {"type", type},
                    {"observation", take(body, "observation")},
                    {"selectedText", take(body, "selectedText")}};
    }
    if (type == "inline-rewrite") {
        const Json* rewriteId = stringMember(body, "rewriteId");
        const auto count = attempt(body);
        const Json* kind = jsonread::member(body, "kind");
        if (!rewriteId || !isUuid(QString::fromStdString(rewriteId->get_ref<const std::string&>())) || !count ||
            !oneOf(kind, {"generate", "cancel", "save", "end"})) {
            return std::nullopt;
        }
        // Only "generate" needs the two texts. For "cancel", "save" and "end" they are neither
        // checked nor passed on, even if the page sent them.
        const bool generate = *kind == "generate";
        if (generate && (!boundedText(body, "selectedText", kRewriteTextUnits, true, false) ||
                         !boundedText(body, "instruction", kInstructionUnits, true, false))) {
            return std::nullopt;
        }
        Json out{{"id", id}, {"type", type}, {"rewriteId", *rewriteId}, {"attempt", *count}, {"kind", *kind}};
        if (generate) {
            out["selectedText"] = take(body, "selectedText");
            out["instruction"] = take(body, "instruction");
        }
        return out;
    }
    if (type == "state") {
        const Json* state = stringMember(body, "state");
        // Strings are held as UTF-8.
        if (!state || qsizetype(state->get_ref<const std::string&>().size()) > kStateBytes) return std::nullopt;
        return Json{{"id", id}, {"type", type}, {"state", take(body, "state")}};
    }
    if (type == "selection") {
        const Json* kind = jsonread::member(body, "kind");
        if (!oneOf(kind, {"none", "shapes", "text", "caret", "cells"}) ||
            !boundedText(body, "label", kLabelCharacters, false, true)) {
            return std::nullopt;
        }
        // `box` is empty only for a malformed rect; a selection without one goes on with "rect" as
        // null.
        auto box = rect(body);
        if (!box) return std::nullopt;
        return Json{{"id", id}, {"type", type}, {"kind", *kind}, {"label", take(body, "label")}, {"rect", *box}};
    }
    return std::nullopt;
}

std::optional<Json> intake(const QString& tabId, const std::optional<QUrl>& page, const std::optional<QUrl>& origin,
                           Json body) {
    // The origin is tested first because the match dereferences it.
    if (!origin || !browserurl::officeHostMatches(page, *origin)) return std::nullopt;
    return event(tabId, std::move(body));
}

}  // namespace kelto::officereports
