#pragma once

// What the office editor page may report through "keltoOffice", checked
// member by member. Each report kind has its own members and bounds; a
// report that fails them, or of a kind not listed, makes no event, and the
// event carries only the members checked. Plain functions of the message,
// so the whole table is tested without a page.

#include <QString>
#include <QUrl>

#include <optional>

#include "engine/json.h"

namespace kelto::officereports {

inline constexpr qsizetype kObservationCharacters = 120;
inline constexpr qsizetype kSelectedTextCharacters = 8'000;
inline constexpr qsizetype kRewriteTextUnits = 800;
inline constexpr qsizetype kInstructionUnits = 200;
inline constexpr qsizetype kStateBytes = 524'288;
inline constexpr qsizetype kLabelCharacters = 1'000;
inline constexpr double kRectLimit = 10'000'000;

// User-perceived characters (extended grapheme clusters).
qsizetype characters(const QString& text);

// 32 hexadecimal digits in the 8-4-4-4-12 form, either case, nothing more.
bool isUuid(const QString& text);

// The "officeEvent" of a report from tab `tabId`, or none.
std::optional<Json> event(const QString& tabId, Json body);

// The whole intake: only the office host page of the tab's stored origin
// may report; `origin` is none for a tab that is not an office tab.
std::optional<Json> intake(const QString& tabId, const std::optional<QUrl>& page, const std::optional<QUrl>& origin,
                           Json body);

}  // namespace kelto::officereports
