#pragma once

// What a turn reaches of the office glue: the document a conversation is
// bound to, its visibility to the agent, the hold on its automatic saving
// and the prompt rewrite of office runs. The office glue implements it.

#include <QString>

#include <functional>
#include <optional>

namespace kelto {

struct OfficeTurnBinding {
    QString target;         // the bound document's item id
    qint64 generation = 0;  // the account session generation it was made under
    QString documentName;   // the active document's file name
};

class OfficeTurnPort {
public:
    virtual ~OfficeTurnPort() = default;

    virtual std::optional<OfficeTurnBinding> binding(const QString& projectId) const = 0;
    virtual bool agentTargetVisible(const QString& target) const = 0;
    // Holds the document's automatic saving; the answer releases it once.
    virtual std::function<void()> holdAutomaticSave(const QString& target) = 0;
    virtual void finishPresentationPreview(const QString& target) = 0;
    // The run prompt of an office-bound conversation; others unchanged.
    virtual QString officeRuntimePrompt(const QString& projectId, const QString& prompt) = 0;
};

}  // namespace kelto
