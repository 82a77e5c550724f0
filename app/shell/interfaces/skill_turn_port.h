#pragma once

// What a turn reaches of the extensions glue: the account's local skills, the
// method plug-in authoring checks and the memory surface. The extensions and
// memory glue implement it.

#include <QList>
#include <QString>

#include <QCoroTask>

#include "app/ui/local_skill_record.h"

namespace kelto {

class SkillTurnPort {
public:
    virtual ~SkillTurnPort() = default;

    // The enabled local skill records; fails when they cannot be read.
    virtual QCoro::Task<QList<LocalSkillRecord>> loadLocalSkillRecords() = 0;
    // Reloads the skills the composer offers.
    virtual void loadLocalSkills() = 0;
    // Whether `workspaceRoot` is the owner's authoring folder of a "plugin-"
    // conversation (links resolved).
    virtual QCoro::Task<bool> matchesExtensionWorkspace(QString owner, QString projectId, QString workspaceRoot) = 0;
    // The built-in plug-in studio skill's folder; fails when the catalogue lacks it.
    virtual QCoro::Task<QString> pluginStudioSkillRoot() = 0;
    virtual QCoro::Task<void> refreshMemorySurface() = 0;
};

}  // namespace kelto
