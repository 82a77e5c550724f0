#include <gtest/gtest.h>

#include "tools/kelto_desktop_session.h"
#include "tools/kelto_logind_session_source.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;

namespace {

using State = KeltoDesktopSession::State;

// The three keys are converted once to QString because QVariantMap is keyed by QString.
const QString kLocked = QLatin1String(KeltoDesktopSession::kScreenIsLocked);
const QString kConsole = QLatin1String(KeltoDesktopSession::kOnConsole);
const QString kLogin = QLatin1String(KeltoDesktopSession::kLoginDone);

// Builds a new source on each call, so a source object cannot carry anything over from an earlier
// step, and environment changes made before the call can take effect.
State current() {
    KeltoLogindSessionSource source;
    return KeltoDesktopSession::current(source).state();
}

}  // namespace

TEST(DesktopSession, ClassifiesOnlyBooleanFacts) {
    struct Case {
        const char* name;
        std::optional<QVariantMap> description;
        State expected;
    };
    // A true lock decides alone. Otherwise Ready needs console and login both present and true,
    // and a false one gives Inactive. The lock key may be absent, but if it is there it must be a
    // boolean: the number 1 gives Unknown although the other two facts would give Ready.
    const Case cases[] = {
        {"no description", std::nullopt, State::Unknown},
        {"empty", QVariantMap{}, State::Unknown},
        {"locked alone", QVariantMap{{kLocked, true}}, State::Locked},
        {"locked wins", QVariantMap{{kLocked, true}, {kConsole, true}, {kLogin, true}}, State::Locked},
        {"locked as the number 1", QVariantMap{{kLocked, 1}, {kConsole, true}, {kLogin, true}}, State::Unknown},
        {"ready", QVariantMap{{kLocked, false}, {kConsole, true}, {kLogin, true}}, State::Ready},
        {"ready without the lock key", QVariantMap{{kConsole, true}, {kLogin, true}}, State::Ready},
        {"not logged in", QVariantMap{{kConsole, true}, {kLogin, false}}, State::Inactive},
        {"not on the console", QVariantMap{{kConsole, false}, {kLogin, true}}, State::Inactive},
        {"login key missing", QVariantMap{{kConsole, true}}, State::Unknown},
        {"console as text", QVariantMap{{kConsole, QStringLiteral("true")}, {kLogin, true}}, State::Unknown},
        {"lock false only", QVariantMap{{kLocked, false}}, State::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeltoDesktopSession::classify(c.description).state(), c.expected) << c.name;
    }
}

TEST(DesktopSession, CodesRawValuesAndTheStatusAnswer) {
    const KeltoDesktopSession locked(State::Locked);
    EXPECT_EQ(locked.response(), (Json{{"ok", true}, {"session_status_version", 1}, {"session_state", "locked"}}));
    EXPECT_EQ(locked.errorCode(), QStringLiteral("desktop_session_locked"));
    EXPECT_EQ(KeltoDesktopSession(State::Inactive).errorCode(), QStringLiteral("desktop_session_inactive"));
    EXPECT_EQ(KeltoDesktopSession(State::Unknown).errorCode(), QStringLiteral("desktop_session_unavailable"));
    EXPECT_EQ(KeltoDesktopSession(State::Ready).errorCode(), std::nullopt);
    EXPECT_EQ(KeltoDesktopSession::fromRawValue("inactive"), KeltoDesktopSession(State::Inactive));
    // Matching is case-sensitive, and an unknown word gives an empty optional rather than the
    // Unknown state.
    EXPECT_EQ(KeltoDesktopSession::fromRawValue("Ready"), std::nullopt);
}

TEST(DesktopSession, ReadsTheLoginManagersSession) {
    test::ScopedEnv env;
    // An id inherited from the desktop that runs the tests could otherwise take part in the
    // lookup.
    env.unset("XDG_SESSION_ID");
    test::LogindStandin logind;
    ASSERT_TRUE(logind.started());
    EXPECT_EQ(current(), State::Ready);

    struct Step {
        const char* line;
        State expected;
    };
    // Each line changes one fact and leaves the others as they were. After "locked true", "active
    // false" still reads Locked because the lock wins; lifting the lock then uncovers Inactive.
    const Step steps[] = {
        {"locked true", State::Locked},     {"active false", State::Locked},  {"locked false", State::Inactive},
        {"active true", State::Ready},      {"remote true", State::Inactive}, {"remote false", State::Ready},
        {"state closing", State::Inactive}, {"state online", State::Ready},   {"no-session", State::Unknown},
        {"session", State::Ready},
    };
    for (const auto& s : steps) {
        logind.send(s.line);
        EXPECT_EQ(current(), s.expected) << s.line;
    }

    // Without a session for this process: XDG_SESSION_ID's, else the user's display session.
    logind.send("pid-lookup false");
    EXPECT_EQ(current(), State::Ready);
    env.set("XDG_SESSION_ID", "c9");
    EXPECT_EQ(current(), State::Ready);
    env.set("XDG_SESSION_ID", "c1");
    logind.send("locked true");
    EXPECT_EQ(current(), State::Locked);

    // Another user's session is none of ours.
    logind.send("pid-lookup true");
    logind.send("owner 4242");
    EXPECT_EQ(current(), State::Unknown);
}

TEST(DesktopSession, NoBusIsUnknown) {
    test::ScopedEnv env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelto-bus");
    // A failed connection ends as a state and not as an exception, so callers need no separate
    // path for a missing bus.
    EXPECT_EQ(current(), State::Unknown);
}
