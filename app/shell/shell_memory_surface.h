#pragma once

// The memory surface of the active conversation (counts, context layers,
// entries, and the memory figures of its context gauge), its two edits
// behind a confirmation, and the list of local skills with its status line.
// As the turn's skill port it answers the memory refresh and the skill
// reload itself and hands the rest to the extensions' port.

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/shell/interfaces/skill_turn_port.h"
#include "app/ui/composer_skill.h"
#include "app/ui/memory_entry.h"
#include "app/ui/skill_item.h"

namespace kelto {

class ShellTimelines;
class ShellTurn;
class ShellTurnContext;

class ShellMemorySurface final : public QObject, public SkillTurnPort {
    Q_OBJECT
public:
    static constexpr qint64 kFallbackWindowTokens = 32000;

    // `extensions`: the skill records and authoring checks.
    ShellMemorySurface(ShellTurnContext& context, ShellTimelines& timelines, ConversationNeighbours neighbours,
                       std::shared_ptr<SkillTurnPort> extensions, QObject* parent = nullptr);
    void setTurn(ShellTurn* turn) { m_turn = turn; }

    QCoro::Task<void> refreshMemorySurface() override;
    QCoro::Task<void> addMemoryEntry();
    QCoro::Task<void> resetProjectMemory();
    // Deletes one entry; the placeholder cannot be deleted.
    QCoro::Task<void> updateMemoryEntry(QString memoryId);
    QCoro::Task<void> reloadLocalSkills();
    void applyLocalSkillRecords(const QList<LocalSkillRecord>& records, std::optional<qint64> reloaded);
    QList<ComposerSkill> selectedComposerSkills() const;

    // The turn's skill port.
    QCoro::Task<QList<LocalSkillRecord>> loadLocalSkillRecords() override;
    void loadLocalSkills() override;
    QCoro::Task<bool> matchesExtensionWorkspace(QString owner, QString projectId, QString workspaceRoot) override;
    QCoro::Task<QString> pluginStudioSkillRoot() override;

    QString memoryStatus = QStringLiteral("记忆尚未读取");
    QString memoryCountText = QStringLiteral("尚未读取");
    QString memoryLayersText = QStringLiteral("尚未读取");
    QList<MemoryEntry> memoryEntries;
    QList<SkillItem> localSkills;
    QString skillStatus = QStringLiteral("正在读取本地 skills");

private:
    // What an edit remembers at its start and checks after every wait.
    struct Scope {
        QString sessionId;
        QString workspaceRoot;
        quint64 store = 0;
        qint64 generation = 0;
    };
    Scope scope() const;
    bool stillCurrent(const Scope& scope) const;
    QCoro::Task<bool> confirm(QString title, QString message, QString label);

    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    ConversationNeighbours m_neighbours;
    std::shared_ptr<SkillTurnPort> m_extensions;
    ShellTurn* m_turn = nullptr;
};

}  // namespace kelto
