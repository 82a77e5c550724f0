/*
 * Places the picker's menu beside the composer box, filters its skills and actions by a query, and
 * supplies its notes and row stepping. Everything is computed from the arguments, so the placement
 * has to be asked for again when the box or the overlay changes size.
 */
#include "app/conversation/composer_picker_rules.h"

#include <algorithm>

#include "app/ui/string_table.h"

namespace kelto::composerpicker {

Placement placementFor(const QRectF& box, const QSizeF& overlay) {
    Placement p;
    // The panel is no wider than the box and stays 8 short of the overlay's right edge; the floor
    // of 1 keeps the size positive when there is no room.
    p.panelWidth = std::max(1.0, std::min(overlay.width() - box.left() - 8, box.width()));
    p.wide = p.panelWidth >= 400;
    const double roomAbove = box.top() - 14;
    const double roomBelow = overlay.height() - box.bottom() - 12;
    // With 150 above and 300 below the menu goes below; with 150 and 100 it stays above.
    p.above = roomAbove >= 160 || roomAbove >= roomBelow;
    p.maxHeight = std::max(1.0, std::min(360.0, p.above ? roomAbove : roomBelow));
    // Side by side, the panes share the width less a gap of 5 in the ratio 190 to 224. A panel of
    // 419 gives exactly those widths, one of 400 about 181 and 214, and wider panels leave the
    // rest unused.
    p.addPaneWidth = p.wide ? std::min(190.0, (p.panelWidth - 5) * 190 / 414) : std::min(190.0, p.panelWidth);
    p.skillsPaneWidth = p.wide ? std::min(224.0, p.panelWidth - p.addPaneWidth - 5) : std::min(224.0, p.panelWidth);
    p.left = box.left();
    p.edge = p.above ? box.top() - 6 : box.bottom() + 6;
    return p;
}

QList<ComposerSkill> matchingSkills(const QList<ComposerSkill>& skills, const QString& query) {
    QList<ComposerSkill> matching;
    for (const ComposerSkill& skill : skills) {
        if (skill.matches(query)) matching << skill;
    }
    return matching;
}

QList<MenuChoice> searchActions(const QList<MenuChoice>& actions, const QString& query, bool onlySkills) {
    if (onlySkills) return {};
    const QString needle = query.toLower();
    QList<MenuChoice> found;
    for (const MenuChoice& action : actions) {
        const QString text =
            action.label + QLatin1Char(' ') + action.subtitle.value_or(QString()) + QLatin1Char(' ') + action.value;
        // An empty query is contained in every text, so it lists all actions.
        if (text.toLower().contains(needle)) found << action;
    }
    return found;
}

std::optional<QString> slashSignature(const std::optional<ComposerSlashToken>& token, const QString& text) {
    if (!token) return std::nullopt;
    // The draft goes in last, so a "%2" typed by the user is not taken for a placeholder.
    return QStringLiteral("%1:%2:%3").arg(token->start).arg(token->end).arg(text);
}

QString skillRestrictionText(const std::optional<QString>& restriction, bool clarificationPending) {
    if (restriction) return *restriction;
    if (clarificationPending) return QStringLiteral("补充信息时请直接输入回答");
    return QStringLiteral("任务结束后可选择技能");
}

int steppedIndex(int index, int delta, int count) {
    if (count <= 0) return index;
    // The remainder of a negative number is negative in C++, hence the added count: from row 0 of
    // 5, a step of -1 gives -1, then 4.
    return ((index + delta) % count + count) % count;
}

QString emptyNote(bool refreshing, bool hasSkills) {
    if (refreshing) return QStringLiteral("正在读取已启用技能…");
    if (!hasSkills) return QStringLiteral("暂无已启用技能，可在插件页安装或启用");
    return QStringLiteral("没有匹配项，试试名称或用途");
}

}  // namespace kelto::composerpicker
