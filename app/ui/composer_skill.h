#pragma once

// A skill as the composer offers and a message carries it. Kept here, free of
// the extensions subsystem, so every layer can hold one.

#include <QString>
#include <QStringList>

namespace kelto {

struct ComposerSkill {
    QString name;
    QString summary;
    QString path;  // the skill's identity
    QString command;
    QStringList tags;

    friend bool operator==(const ComposerSkill&, const ComposerSkill&) = default;
};

}  // namespace kelto
