#pragma once

// The stored form of chosen skills, kept with sent and queued messages.

#include <QList>
#include <QString>

#include <optional>

#include "app/ui/composer_skill.h"
#include "engine/json.h"

namespace kelto {

// {"name", "summary", "path", "command", "tags"}.
Json composerSkillToJson(const ComposerSkill& skill);
// JSON text of the list of `composerSkillToJson` objects.
QString encodeComposerSkills(const QList<ComposerSkill>& skills);
// At most the first 8 objects with a text "name" and a non-empty text
// "path"; none for no text or anything but a list. Text that is not JSON
// throws the reader's FormatError.
QList<ComposerSkill> decodeComposerSkills(const std::optional<QString>& text);

}  // namespace kelto
