#pragma once

// Whether the login session this program runs in can show and hand over its
// desktop now: ready, locked, inactive or unknown, read anew on every call.

#include <QString>
#include <QVariantMap>

#include <optional>

#include "engine/json.h"

namespace kelto {

// Where the session's description comes from (the login manager).
class KeltoSessionSource {
public:
    virtual ~KeltoSessionSource();
    // None when there is no usable description.
    virtual std::optional<QVariantMap> currentDescription() = 0;
};

class KeltoDesktopSession {
public:
    enum class State { Ready, Locked, Inactive, Unknown };

    // The description's keys; a key counts only when it holds a Boolean.
    static constexpr const char* kScreenIsLocked = "CGSSessionScreenIsLocked";
    static constexpr const char* kOnConsole = "kCGSSessionOnConsoleKey";
    static constexpr const char* kLoginDone = "kCGSessionLoginDoneKey";

    KeltoDesktopSession(State state) : m_state(state) {}  // NOLINT: a value of the enumeration
    State state() const { return m_state; }
    bool operator==(const KeltoDesktopSession& other) const = default;

    static std::optional<KeltoDesktopSession> fromRawValue(const QString& raw);
    QString rawValue() const;
    // None for ready.
    std::optional<QString> errorCode() const;
    // The answer of "session_status".
    Json response() const;

    static KeltoDesktopSession classify(const std::optional<QVariantMap>& description);
    static KeltoDesktopSession current(KeltoSessionSource& source);
    // Through the login manager on the system bus.
    static KeltoDesktopSession current();

private:
    State m_state;
};

}  // namespace kelto
