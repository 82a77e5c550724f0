#pragma once

// What a turn reaches of the conversation titles: whether a prompt or an
// answer asks for a title, the latest user prompt and the title request.

#include <QString>

namespace kelto {

class ConversationTitlePort {
public:
    virtual ~ConversationTitlePort() = default;

    virtual bool shouldGenerateForFirstPrompt(const QString& projectId) const = 0;
    virtual bool shouldGenerateForDefaultProject(const QString& projectId) const = 0;
    // The trimmed text of the latest user message, "" without one.
    virtual QString latestUserPrompt(const QString& projectId) const = 0;
    // Asks for a generated title; not awaited.
    virtual void generateProjectTitle(const QString& projectId, const QString& prompt) = 0;
};

}  // namespace kelto
