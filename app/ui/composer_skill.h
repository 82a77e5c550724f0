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

    // Every white-space-separated, lower-cased piece of `query` occurs in the
    // lower-cased name, summary, command and tags (the path does not count);
    // an empty query matches every skill.
    bool matches(const QString& query) const;

    friend bool operator==(const ComposerSkill&, const ComposerSkill&) = default;
};

}  // namespace kelto
