#pragma once

// The slash and skill picker's pure parts: where its menu goes beside the
// composer box, what it lists for a query, and the texts it shows.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

#include "app/ui/composer_skill.h"
#include "app/ui/composer_slash_token.h"
#include "app/ui/menu_choice.h"

namespace kelto::composerpicker {

inline constexpr int kMaxSelectedSkills = 4;

struct Placement {
    double panelWidth = 1;
    bool wide = false;  // the add menu and the skills pane stand side by side
    bool above = true;
    double maxHeight = 1;
    double addPaneWidth = 1;
    double skillsPaneWidth = 1;
    double left = 0;
    // Above: the menu's bottom edge; below: its top edge.
    double edge = 0;
};
// From the box's rectangle in the overlay and the overlay's size: above
// when there are 160 of room or at least as much room as below.
Placement placementFor(const QRectF& box, const QSizeF& overlay);

// The skills the query matches, in their given order.
QList<ComposerSkill> matchingSkills(const QList<ComposerSkill>& skills, const QString& query);
// The search menu's actions: none with `onlySkills`, else those whose
// lower-cased "label subtitle value" holds the lower-cased query.
QList<MenuChoice> searchActions(const QList<MenuChoice>& actions, const QString& query, bool onlySkills);

// "start:end:text" of the token and the whole draft; none without a token.
std::optional<QString> slashSignature(const std::optional<ComposerSlashToken>& token, const QString& text);

// Why skills cannot be chosen: the given restriction, else the question's
// note while one is pending, else "任务结束后可选择技能".
QString skillRestrictionText(const std::optional<QString>& restriction, bool clarificationPending);

// `index` moved by ±1, wrapping around `count` rows; unchanged without rows.
int steppedIndex(int index, int delta, int count);

// The empty list's note.
QString emptyNote(bool refreshing, bool hasSkills);

}  // namespace kelto::composerpicker
