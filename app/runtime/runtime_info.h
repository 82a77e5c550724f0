#pragma once

// What the runtime reports of the account's models, their reasoning levels
// and context windows, and of the browser and desktop tools.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "engine/json.h"

namespace kelto {

struct RuntimeNativeAvailability {
    std::optional<bool> browserAvailable;
    std::optional<QString> browserReason;
    std::optional<bool> desktopAvailable;
    std::optional<bool> desktopRequiresSystemPermission;
    std::optional<QString> desktopReason;

    // Read from a "native_availability" object.
    static RuntimeNativeAvailability fromJson(const Json& availability);
    // The value used when the native probe gives no answer.
    static RuntimeNativeAvailability probeFailed();
    bool operator==(const RuntimeNativeAvailability&) const = default;
};

struct RuntimeModelChoice {
    QString value;
    QString label;
    QString id;
    std::optional<qint64> contextWindow;
    std::optional<QStringList> reasoningLevels;
    bool available = false;
};

struct RuntimeInfo {
    QString model;
    QList<RuntimeModelChoice> models;
    RuntimeNativeAvailability nativeAvailability;
    bool catalogAvailable = false;
    std::optional<QString> defaultModel;
    QStringList allowedReasoningLevels;
    bool visionAvailable = false;
    qint64 contextWindow = 16000;

    // Reads a "runtime_info" event (its type is not checked here); none when
    // a number to truncate has another type.
    static std::optional<RuntimeInfo> fromEvent(const Json& event);
};

}  // namespace kelto
