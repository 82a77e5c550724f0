/*
 * Turns a description of the login session into one of four states, and a state into a word, an
 * error code or a JSON answer. current() fetches the description from a source, making its own
 * when none is given, and classify() decides. No state is kept here between calls, and a
 * description that is missing or malformed ends as unknown, not as ready.
 */
#include "tools/kelto_desktop_session.h"

#include "tools/kelto_logind_session_source.h"

namespace kelto {

KeltoSessionSource::~KeltoSessionSource() = default;

namespace {

// None covers both a missing key and a value of another type, so an integer 1 does not pass for
// true.
std::optional<bool> booleanOf(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd() || it->typeId() != QMetaType::Bool) return std::nullopt;
    return it->toBool();
}

}  // namespace

std::optional<KeltoDesktopSession> KeltoDesktopSession::fromRawValue(const QString& raw) {
    // Compares against rawValue() so that the words stand in one place; a new state has to be
    // added to this list too.
    for (State s : {State::Ready, State::Locked, State::Inactive, State::Unknown}) {
        if (KeltoDesktopSession(s).rawValue() == raw) return KeltoDesktopSession(s);
    }
    return std::nullopt;
}

QString KeltoDesktopSession::rawValue() const {
    switch (m_state) {
        case State::Ready: return QStringLiteral("ready");
        case State::Locked: return QStringLiteral("locked");
        case State::Inactive: return QStringLiteral("inactive");
        case State::Unknown: return QStringLiteral("unknown");
    }
    return {};
}

std::optional<QString> KeltoDesktopSession::errorCode() const {
    switch (m_state) {
        case State::Ready: return std::nullopt;
        case State::Locked: return QStringLiteral("desktop_session_locked");
        case State::Inactive: return QStringLiteral("desktop_session_inactive");
        case State::Unknown: return QStringLiteral("desktop_session_unavailable");
    }
    return std::nullopt;
}

Json KeltoDesktopSession::response() const {
    return Json{{"ok", true}, {"session_status_version", 1}, {"session_state", qStringToJson(rawValue())}};
}

KeltoDesktopSession KeltoDesktopSession::classify(const std::optional<QVariantMap>& description) {
    if (!description) return State::Unknown;
    // The lock key may be absent, but if present it must be a Boolean. It is tested first, so a
    // locked session on the console is locked, not ready.
    if (description->contains(QLatin1String(kScreenIsLocked))) {
        const auto locked = booleanOf(*description, kScreenIsLocked);
        if (!locked) return State::Unknown;
        if (*locked) return State::Locked;
    }
    const auto console = booleanOf(*description, kOnConsole);
    if (!console) return State::Unknown;
    const auto loginDone = booleanOf(*description, kLoginDone);
    if (!loginDone) return State::Unknown;
    return *console && *loginDone ? State::Ready : State::Inactive;
}

KeltoDesktopSession KeltoDesktopSession::current(KeltoSessionSource& source) {
    return classify(source.currentDescription());
}

KeltoDesktopSession KeltoDesktopSession::current() {
    KeltoLogindSessionSource source;
    return current(source);
}

}  // namespace kelto
