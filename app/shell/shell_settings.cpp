/*
 * Translates between the settings the shell holds and the preference record, in both directions.
 * Loading goes through apply, which overwrites the settings field by field, brings positions and
 * widths into range, and switches the string table's language along the way. Saving goes through
 * recordFor, which lays the given changes over the current settings and leaves those settings
 * untouched, so a caller that wants the change in effect must also apply it.
 */
#include "app/shell/shell_settings.h"

#include <algorithm>

#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto::shellsettings {

// The cast to int comes before the subtraction, so the upper bound is computed with signs. The
// clamp needs a theme list that isn't empty.
InterfaceTheme interfaceThemeAt(int position) {
    return kAllInterfaceThemes[std::size_t(std::clamp(position, 0, int(kAllInterfaceThemes.size()) - 1))];
}

// Negative positions count as auto, so any int gives a real mode, which a plain cast would not
// ensure.
PermissionMode permissionModeAt(int position) {
    if (position <= 0) return PermissionMode::autoMode;
    if (position == 1) return PermissionMode::ask;
    return PermissionMode::direct;
}

std::optional<QString> apply(ShellSettings& settings, const AppPreferences& p) {
    // Both enums pass through a position. The round trip with recordFor holds only while their
    // numbers match the order of kAllInterfaceThemes.
    settings.interfaceTheme = interfaceThemeAt(int(p.interfaceTheme));
    settings.permissionMode = permissionModeAt(int(p.permissionMode));
    settings.terminalEnabled = p.terminalEnabled;
    settings.notificationsEnabled = p.notificationsEnabled;
    settings.contextMemoryEnhancementEnabled = p.contextMemoryEnhancementEnabled;
    settings.topicMemoryPromptEnabled = p.topicMemoryPromptEnabled;
    settings.topicMemoryEpisodePromptEnabled = p.topicMemoryEpisodePromptEnabled;
    settings.topicMemoryRawTurnPromptEnabled = p.topicMemoryRawTurnPromptEnabled;
    std::optional<QString> model;
    // A blank model keeps the earlier selection and modelChosen as they were, and the empty answer
    // tells the caller that no model was selected.
    if (!text::isBlank(p.selectedModel)) {
        settings.selectedModel = p.selectedModel;
        settings.modelChosen = true;
        model = p.selectedModel;
    }
    settings.defaultOpenTarget = p.defaultOpenTarget;
    settings.appLanguage = p.appLanguage;
    // The settings keep the language as recorded, but the string table gets one of two: anything
    // other than exactly "English" shows Chinese.
    S::setUiLanguage(p.appLanguage == QLatin1String("English") ? QStringLiteral("English")
                                                               : QStringLiteral("简体中文"));
    settings.translucentSidebar = p.translucentSidebar;
    // Limits a recorded width to the allowed range: 200 becomes 240 and 500 becomes 420.
    settings.sidebarWidth = std::clamp(p.sidebarWidth, kSidebarMin, kSidebarMax);
    settings.inspectorWidth = std::clamp(p.inspectorWidth, kInspectorMin, kInspectorMax);
    settings.lightContrast = p.lightContrast;
    settings.darkContrast = p.darkContrast;
    settings.sidePanelCollapsed = p.sidePanelCollapsed;
    settings.sidebarCollapsed = p.sidebarCollapsed;
    settings.useWorkbenchUi = p.useWorkbenchUi;
    settings.reasoningLevel = p.reasoningLevel;
    settings.agentExecutionMode = p.agentExecutionMode;
    settings.sendWhileRunningInterrupts = p.sendWhileRunningInterrupts;
    return model;
}

// An optional that holds false, zero or an empty string still counts as given and wins over the
// setting; only an unset one falls back.
AppPreferences recordFor(const ShellSettings& s, const PreferenceChanges& c) {
    AppPreferences p;
    p.interfaceTheme = AppInterfaceTheme(int(c.interfaceTheme.value_or(s.interfaceTheme)));
    p.permissionMode = c.permissionMode.value_or(s.permissionMode);
    p.terminalEnabled = c.terminalEnabled.value_or(s.terminalEnabled);
    p.notificationsEnabled = c.notificationsEnabled.value_or(s.notificationsEnabled);
    p.contextMemoryEnhancementEnabled = c.contextMemoryEnhancementEnabled.value_or(s.contextMemoryEnhancementEnabled);
    p.topicMemoryPromptEnabled = c.topicMemoryPromptEnabled.value_or(s.topicMemoryPromptEnabled);
    p.topicMemoryEpisodePromptEnabled = c.topicMemoryEpisodePromptEnabled.value_or(s.topicMemoryEpisodePromptEnabled);
    p.topicMemoryRawTurnPromptEnabled = c.topicMemoryRawTurnPromptEnabled.value_or(s.topicMemoryRawTurnPromptEnabled);
    p.selectedModel = c.selectedModel.value_or(s.selectedModel);
    p.defaultOpenTarget = c.defaultOpenTarget.value_or(s.defaultOpenTarget);
    p.appLanguage = c.appLanguage.value_or(s.appLanguage);
    p.translucentSidebar = c.translucentSidebar.value_or(s.translucentSidebar);
    // Widths are written as given; the limits are enforced when apply reads the record.
    p.sidebarWidth = c.sidebarWidth.value_or(s.sidebarWidth);
    p.inspectorWidth = c.inspectorWidth.value_or(s.inspectorWidth);
    p.lightContrast = c.lightContrast.value_or(s.lightContrast);
    p.darkContrast = c.darkContrast.value_or(s.darkContrast);
    p.sidePanelCollapsed = c.sidePanelCollapsed.value_or(s.sidePanelCollapsed);
    p.sidebarCollapsed = c.sidebarCollapsed.value_or(s.sidebarCollapsed);
    p.useWorkbenchUi = c.useWorkbenchUi.value_or(s.useWorkbenchUi);
    p.reasoningLevel = c.reasoningLevel.value_or(s.reasoningLevel);
    p.agentExecutionMode = c.agentExecutionMode.value_or(s.agentExecutionMode);
    p.sendWhileRunningInterrupts = c.sendWhileRunningInterrupts.value_or(s.sendWhileRunningInterrupts);
    return p;
}

}  // namespace kelto::shellsettings
