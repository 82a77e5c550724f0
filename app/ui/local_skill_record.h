#pragma once

// A skill found on disk, as the skills scan reports it.

#include <QString>
#include <QStringList>

namespace kelto {

struct LocalSkillRecord {
    QString name;  // the identifier in the skill's front matter
    QString displayName;
    QString description;
    QStringList tags;
    QString type;
    QString path;
    QString author;
    QString origin;  // already normalised
};

}  // namespace kelto
