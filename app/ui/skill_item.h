#pragma once

// A skill as the shell lists it, and the choice of a skill's icon and label.

#include "app/ui/icon_glyph.h"
#include "app/ui/local_skill_record.h"

#include <QStringList>

#include <optional>

namespace kelto {

struct SkillItem {
    QString name;
    QString summary;
    QStringList tags;
    IconGlyph icon;
    QString typeLabel;
    QString path;
    QString command;
    QString author;
    QString origin;
    bool installed = true;
};

inline constexpr char32_t kGenericSkillCodePoint = 0xE29C;

std::optional<IconGlyph> knownKeltoSkillIcon(const QString& id, const QString& name);
IconGlyph keltoSkillIcon(const QString& id, const QString& name = QString());
IconGlyph iconForLocalSkill(const QStringList& tags, const QString& displayName, const QString& type,
                            const QString& name);
QString skillTypeLabel(const QString& type);
SkillItem skillItemFromLocalRecord(const LocalSkillRecord& record);

// Every code point the skill icons can give, for checking against the font.
QList<char32_t> skillIconCodePoints();

}  // namespace kelto
