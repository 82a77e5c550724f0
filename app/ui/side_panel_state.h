#pragma once

// The rules of the side panel frame: which tab opens when an artifact
// appears or the agent asks for a surface, the tab actions of the panel
// body, and the report to the shell when tool tabs appear or all go away.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/shell_enums.h"
#include "app/ui/side_panel_memory.h"
#include "engine/clock.h"

namespace kelto {

struct SidePanelInputs {
    QString conversationId;
    // A new, different value asks to show the artifacts tab.
    std::optional<quint64> artifactRequest;
    // A new, different token asks to show the tab `agentSurface` names.
    QString agentSurface;
    std::optional<quint64> agentRequestToken;
    qsizetype artifactCount = 0;
};

// Headless; the panel widget owns one and forwards its inputs on every update.
class SidePanelState : public QObject {
    Q_OBJECT
public:
    SidePanelState(const SidePanelInputs& inputs, std::function<void()> onToolsChanged, QObject* parent = nullptr);

    void update(const SidePanelInputs& inputs);
    // The body's tab call-backs.
    void showTab(InspectorTab tab);
    void closeTab(InspectorTab tab);
    void openFile(const QString& path);

    SidePanelMemory& memory() const { return *m_memory; }
    const SidePanelInputs& inputs() const { return m_inputs; }

    // The same in every interface language, except `S::denied`.
    static QString permissionModeLabel(PermissionMode mode);
    static QString permissionLabel(PermissionState state);

signals:
    void changed();

private:
    void activate(InspectorTab tab, bool soft = false);
    void applyAgentRequest();
    // After the clock's next frame, when having tools changed since `before`.
    void reportToolsChanged(bool before);

    SidePanelInputs m_inputs;
    SidePanelMemory* m_memory;
    std::function<void()> m_onToolsChanged;
    struct Report {
        std::shared_ptr<bool> fired;
        Timer ticks;
    };
    std::vector<Report> m_reports;
    Timer m_cleanup;
};

}  // namespace kelto
