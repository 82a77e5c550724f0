#pragma once

// The inputs of one conversation turn handed to the agent runtime.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "app/runtime/workspace_run_scope.h"
#include "app/ui/run_modes.h"
#include "engine/json.h"

namespace kelto {

// Receives every event of a run; the run waits for the returned task.
using RuntimeEventCallback = std::function<QCoro::Task<void>(Json event)>;

struct RuntimeRunInputs {
    std::optional<QString> accessToken;
    std::optional<QString> apiKey;
    std::optional<QString> accountBaseUrl;
    std::optional<QString> accountOwnerKey;
    Json attachments = Json::array();
    bool mcpEnabled = false;
    Json messages = Json::array();
    RuntimeEventCallback onEvent;
    PermissionMode permissionMode = PermissionMode::ask;
    QString projectId;
    QString prompt;
    std::optional<QString> reasoningLevel;
    QString model;
    Json attachmentPayloads = Json::array();
    bool terminalEnabled = false;
    QString workspaceRoot;
    bool contextMemoryEnhancementEnabled = false;
    AgentExecutionMode executionMode = AgentExecutionMode::autoMode;
    // Read from their JSON form with fromJson; a value it refuses is an
    // "invalid_extension_authoring_binding" or "invalid_jorv_authoring_binding".
    std::optional<ExtensionAuthoringBinding> extensionAuthoring;
    std::optional<QString> extensionOwner;
    std::optional<QString> hotUpdateBundleDirectory;
    std::optional<QString> hotUpdateBundleVersion;
    std::optional<JorvAuthoringBinding> jorvAuthoring;
    std::optional<Json> officeDocument;
    std::optional<Json> officeQuickEdit;
    std::optional<Json> officeSheetAnalysis;
    std::optional<Json> officeSlideRedesign;
    bool preflightAlreadyDone = false;
    bool pursuitGoal = false;
    std::optional<qint64> requestElapsedBeforeRunMs;
    std::optional<QString> resumeTaskId;
    QStringList selectedSkillPaths;
    std::optional<QString> sessionId;
    // Passed through as given (the shell sends an object).
    std::optional<Json> topicMemoryPrompt;
};

}  // namespace kelto
