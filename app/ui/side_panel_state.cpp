/*
 * Drives the side panel's tabs from user actions, artifact requests and agent requests, storing
 * the result in the conversation's SidePanelMemory. Each operation notes whether tools were open,
 * changes the memory, and reports through the callback if that answer flipped. The callback runs
 * on a later tick, and finished reports are removed by a separate zero-delay timer.
 */
#include "app/ui/side_panel_state.h"

#include "app/ui/string_table.h"

namespace kelto {

SidePanelState::SidePanelState(const SidePanelInputs& inputs, std::function<void()> onToolsChanged, QObject* parent)
    : QObject(parent),
      m_inputs(inputs),
      m_memory(&SidePanelMemory::of(inputs.conversationId)),
      m_onToolsChanged(std::move(onToolsChanged)) {
    const bool before = m_memory->hasTools();
    // The agent request comes second, so its tab normally wins. The "changes" surface is soft, so
    // after an artifact request it is added but artifacts stays active.
    if (m_inputs.artifactRequest) activate(InspectorTab::artifacts);
    applyAgentRequest();
    reportToolsChanged(before);
}

void SidePanelState::update(const SidePanelInputs& inputs) {
    // The old inputs are kept for the comparisons below: a request acts only when it differs from
    // the last one, so repeated updates do not reopen a tab the user closed.
    const SidePanelInputs old = std::exchange(m_inputs, inputs);
    // The memory is switched before the tools are checked, so a difference between two
    // conversations' tabs is not reported as a change.
    if (inputs.conversationId != old.conversationId) m_memory = &SidePanelMemory::of(inputs.conversationId);
    const bool before = m_memory->hasTools();
    if (inputs.artifactRequest && inputs.artifactRequest != old.artifactRequest) activate(InspectorTab::artifacts);
    if (inputs.agentRequestToken && inputs.agentRequestToken != old.agentRequestToken) applyAgentRequest();
    // The first artifacts bring up their tab only from home, never over a tool in use.
    if (old.artifactCount == 0 && inputs.artifactCount > 0 && m_memory->active() == InspectorTab::home) {
        activate(InspectorTab::artifacts);
    }
    reportToolsChanged(before);
    emit changed();
}

void SidePanelState::showTab(InspectorTab tab) {
    const bool before = m_memory->hasTools();
    // Showing another tab drops the chosen folder, so the files tab later returns to the workspace
    // root.
    if (tab != InspectorTab::files) m_memory->setFilesRoot(std::nullopt);
    activate(tab);
    emit changed();
    reportToolsChanged(before);
}

void SidePanelState::closeTab(InspectorTab tab) {
    if (tab == InspectorTab::home) return;
    const bool before = m_memory->hasTools();
    m_memory->close(tab);
    emit changed();
    reportToolsChanged(before);
}

void SidePanelState::openFile(const QString& path) {
    const bool before = m_memory->hasTools();
    m_memory->setFilesRoot(path);
    activate(InspectorTab::files);
    emit changed();
    reportToolsChanged(before);
}

void SidePanelState::activate(InspectorTab tab, bool soft) { m_memory->show(tab, soft); }

void SidePanelState::applyAgentRequest() {
    const auto tab = inspectorTabFromSurface(m_inputs.agentSurface);
    if (tab) activate(*tab, m_inputs.agentSurface == QLatin1String("changes"));
}

void SidePanelState::reportToolsChanged(bool before) {
    // Only the step between no tools and some counts; opening a second tab reports nothing.
    if (m_memory->hasTools() == before) return;
    // Each report ticks once; the timers' context drops them with the state.
    auto fired = std::make_shared<bool>(false);
    // The flag is shared by the callback and its entry in m_reports: the callback uses it to
    // ignore further ticks, the cleanup to find finished entries.
    Timer ticks = Clock::current().frameTicks(
        [this, fired](qint64) {
            if (*fired) return;
            *fired = true;
            // Calling an empty std::function would throw.
            if (m_onToolsChanged) m_onToolsChanged();
            // Not from inside the tick: dropping a listener there would
            // change the list being ticked.
            m_cleanup = Clock::current().singleShot(
                0, [this] { std::erase_if(m_reports, [](const Report& r) { return *r.fired; }); }, this);
        },
        this);
    // The entry keeps the timer handle until the cleanup erases it.
    m_reports.push_back({std::move(fired), std::move(ticks)});
}

QString SidePanelState::permissionModeLabel(PermissionMode mode) {
    switch (mode) {
        case PermissionMode::autoMode: return QStringLiteral("自动：低风险自动许可，高风险拒绝");
        case PermissionMode::ask: return QStringLiteral("询问：请求用户确认");
        case PermissionMode::direct: return QStringLiteral("完全权限：自动批准请求，允许更宽的本地终端命令");
    }
    return QString();
}

QString SidePanelState::permissionLabel(PermissionState state) {
    switch (state) {
        case PermissionState::pending: return QStringLiteral("默认拒绝，等待用户确认");
        case PermissionState::allowed: return QStringLiteral("已允许一次");
        case PermissionState::denied: return S::denied();
    }
    return QString();
}

}  // namespace kelto
