#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include "app/ui/run_modes.h"
#include "engine/json.h"

namespace kelto {

enum class AppInterfaceTheme { light, dark, mist, graphite, forest, custom, ocean, clay, moss, midnight };
enum class AppReasoningLevel { autoLevel, off, low, medium, high, xhigh, max, ultra };

// The names the enumerations are stored by.
QString enumName(AppInterfaceTheme v);
QString enumName(AppReasoningLevel v);

// The user's preferences, shared by all accounts ("preferences.json").
struct AppPreferences {
    AppInterfaceTheme interfaceTheme = AppInterfaceTheme::light;
    PermissionMode permissionMode = PermissionMode::ask;
    bool terminalEnabled = true;
    bool notificationsEnabled = true;
    bool contextMemoryEnhancementEnabled = false;
    bool topicMemoryPromptEnabled = false;
    bool topicMemoryEpisodePromptEnabled = false;
    bool topicMemoryRawTurnPromptEnabled = false;
    QString selectedModel = QStringLiteral("auto");
    QString defaultOpenTarget = QStringLiteral("Terminal");
    QString appLanguage = QStringLiteral("简体中文");
    bool translucentSidebar = true;
    double sidebarWidth = 276.0;
    double inspectorWidth = 460.0;
    qint64 lightContrast = 45;
    qint64 darkContrast = 50;
    bool sidePanelCollapsed = true;
    bool sidebarCollapsed = false;
    bool useWorkbenchUi = true;
    AppReasoningLevel reasoningLevel = AppReasoningLevel::low;
    AgentExecutionMode agentExecutionMode = AgentExecutionMode::autoMode;
    bool sendWhileRunningInterrupts = false;

    // Every key read by its own rule; a value that fails it gives the default.
    static AppPreferences fromJson(const Json& object);
    // All 23 keys in the file's order, "reasoningLevelVersion" always 2.
    Json toJson() const;

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

}  // namespace kelto
