#pragma once

// The settings the shell holds, with their values before any preferences
// are applied, and their mapping to and from the preference record.

#include <QString>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/ui/interface_theme.h"
#include "app/ui/run_modes.h"

namespace kelto {

struct ShellSettings {
    InterfaceTheme interfaceTheme = InterfaceTheme::light;
    PermissionMode permissionMode = PermissionMode::ask;
    AgentExecutionMode agentExecutionMode = AgentExecutionMode::autoMode;
    AppReasoningLevel reasoningLevel = AppReasoningLevel::low;
    QString selectedModel = QStringLiteral("auto");
    bool modelChosen = false;
    bool terminalEnabled = true;
    bool notificationsEnabled = true;
    bool sendWhileRunningInterrupts = false;
    bool contextMemoryEnhancementEnabled = false;
    bool topicMemoryPromptEnabled = false;
    bool topicMemoryEpisodePromptEnabled = false;
    bool topicMemoryRawTurnPromptEnabled = false;
    QString defaultOpenTarget = QStringLiteral("Terminal");
    QString appLanguage = QStringLiteral("简体中文");
    bool translucentSidebar = true;
    double sidebarWidth = 276.0;
    double inspectorWidth = 460.0;
    qint64 lightContrast = 45;
    qint64 darkContrast = 60;
    bool sidePanelCollapsed = true;
    bool sidebarCollapsed = false;
    bool useWorkbenchUi = true;
};

// One optional value per preference key: given values are written, the
// others are taken from the settings as they stand.
struct PreferenceChanges {
    std::optional<InterfaceTheme> interfaceTheme;
    std::optional<PermissionMode> permissionMode;
    std::optional<bool> terminalEnabled;
    std::optional<bool> notificationsEnabled;
    std::optional<bool> contextMemoryEnhancementEnabled;
    std::optional<bool> topicMemoryPromptEnabled;
    std::optional<bool> topicMemoryEpisodePromptEnabled;
    std::optional<bool> topicMemoryRawTurnPromptEnabled;
    std::optional<QString> selectedModel;
    std::optional<QString> defaultOpenTarget;
    std::optional<QString> appLanguage;
    std::optional<bool> translucentSidebar;
    std::optional<double> sidebarWidth;
    std::optional<double> inspectorWidth;
    std::optional<qint64> lightContrast;
    std::optional<qint64> darkContrast;
    std::optional<bool> sidePanelCollapsed;
    std::optional<bool> sidebarCollapsed;
    std::optional<bool> useWorkbenchUi;
    std::optional<AppReasoningLevel> reasoningLevel;
    std::optional<AgentExecutionMode> agentExecutionMode;
    std::optional<bool> sendWhileRunningInterrupts;
};

namespace shellsettings {

inline constexpr double kSidebarMin = 240.0;
inline constexpr double kSidebarMax = 420.0;
inline constexpr double kInspectorMin = 300.0;
inline constexpr double kInspectorMax = 760.0;

// By position; past the last theme, the last (midnight); before the first, light.
InterfaceTheme interfaceThemeAt(int position);
// 0 auto, 1 ask, 2 and above direct.
PermissionMode permissionModeAt(int position);

// Applies a record to the settings (also the string table's language).
// Answers the model the record selects, when it selects one.
std::optional<QString> apply(ShellSettings& settings, const AppPreferences& preferences);
// The whole record: `changes` where given, the settings elsewhere.
AppPreferences recordFor(const ShellSettings& settings, const PreferenceChanges& changes);

}  // namespace shellsettings

}  // namespace kelto
