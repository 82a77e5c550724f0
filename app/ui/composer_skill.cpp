#include "app/ui/composer_skill.h"

#include <QRegularExpression>

#include "engine/text.h"

namespace kelto {

bool ComposerSkill::matches(const QString& query) const {
    const QString haystack = (name + QLatin1Char(' ') + summary + QLatin1Char(' ') + command + QLatin1Char(' ') +
                              tags.join(QLatin1Char(' ')))
                                 .toLower();
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    // An empty piece (a leading space, an empty query) occurs everywhere.
    for (const QString& piece : query.toLower().split(spaces)) {
        if (!haystack.contains(piece)) return false;
    }
    return true;
}

}  // namespace kelto
