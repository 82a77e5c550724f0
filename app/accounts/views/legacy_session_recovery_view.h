#pragma once
// The page that recovers conversations of older versions: it lists the
// legacy files, shows the conversations of the one picked, and copies the
// ticked ones into the current account once the user has confirmed the
// source. Every action waits for the previous one and is dropped when the
// account changed or the page closed meanwhile.
#include <QCoroTask>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/accounts/legacy_session_recovery.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace kelto {

class LegacySessionRecoveryView : public QWidget {
    Q_OBJECT
public:
    // Runs the import in the store's write chain; answers how many
    // conversations were added.
    using ImportAction = std::function<QCoro::Task<int>(LegacySessionSnapshot snapshot, QSet<QString> selectedIds)>;

    LegacySessionRecoveryView(LegacySessionRecovery recovery, QString targetLabel, std::function<bool()> isCurrent,
                              ImportAction onImport, QWidget* parent = nullptr);
    ~LegacySessionRecoveryView() override;

    const std::optional<QList<LegacySessionSource>>& sources() const { return m_sources; }
    const std::optional<LegacySessionSnapshot>& snapshot() const { return m_snapshot; }
    const QSet<QString>& tickedIds() const { return m_ticked; }
    bool isBusy() const { return m_busy; }
    bool isConfirmed() const { return m_confirmed; }
    const QString& errorText() const { return m_error; }
    const QString& noticeText() const { return m_notice; }

    // What the page's controls do; each completes when its work is done.
    QCoro::Task<void> listSources();
    QCoro::Task<void> pickSource(LegacySessionSource source);
    void selectAll();
    void setTicked(const QString& projectId, bool ticked);
    void setConfirmed(bool confirmed);
    QCoro::Task<void> confirmImport();

signals:
    void changed();

private:
    bool begin();
    void end(const std::optional<QString>& failure);
    void rebuildSources();
    void rebuildSnapshot();
    void refresh();

    LegacySessionRecovery m_recovery;
    QString m_targetLabel;
    std::function<bool()> m_isCurrent;
    ImportAction m_onImport;

    std::optional<QList<LegacySessionSource>> m_sources;
    std::optional<LegacySessionSnapshot> m_snapshot;
    QSet<QString> m_ticked;
    bool m_busy = false;
    bool m_confirmed = false;
    QString m_error;
    QString m_notice;

    QAbstractButton* m_listButton = nullptr;
    QWidget* m_sourcesArea = nullptr;
    QVBoxLayout* m_sourcesLayout = nullptr;
    QWidget* m_snapshotArea = nullptr;
    QVBoxLayout* m_snapshotLayout = nullptr;
    QLabel* m_busyLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QList<QAbstractButton*> m_sourceButtons;
    QAbstractButton* m_selectAllButton = nullptr;
    QList<QAbstractButton*> m_projectRows;
    QAbstractButton* m_confirmRow = nullptr;
    QAbstractButton* m_confirmButton = nullptr;
};

}  // namespace kelto
