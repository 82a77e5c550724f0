#pragma once

// Conversation titles: when a title counts as a default one, the
// provisional title of a first prompt, the generated title asked of the
// runtime after a finished turn (one request per conversation at a time; a
// rename meanwhile wins) and the cleaning of its answer.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_title_port.h"

namespace kelto {

class ShellTurnContext;

class ShellConversationTitles final : public QObject, public ConversationTitlePort {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxTitleUnits = 28;
    static constexpr qsizetype kMinWordCut = 12;

    explicit ShellConversationTitles(ShellTurnContext& context, QObject* parent = nullptr);

    static bool isDefaultProjectTitle(const QString& title);
    // The runtime's answer without quotes, a "标题：" label, closing
    // punctuation and repeated spaces, cut to 28 UTF-16 units.
    static QString cleanProjectTitle(const QString& raw);

    bool shouldGenerateForFirstPrompt(const QString& projectId) const override;
    bool shouldGenerateForDefaultProject(const QString& projectId) const override;
    QString latestUserPrompt(const QString& projectId) const override;
    // Runs `requestTitle` without waiting for it.
    void generateProjectTitle(const QString& projectId, const QString& prompt) override;
    QCoro::Task<void> requestTitle(QString projectId, QString prompt);

private:
    ShellTurnContext& m_context;
};

}  // namespace kelto
