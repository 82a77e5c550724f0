#pragma once

// A shell state signed in with a password against the account service
// stand-in, whose runs go to the agent runtime stand-in. Time stands still
// (a manual clock) unless the test moves it; the runtime controller alone
// keeps real time for its process deadlines.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

#include "app/accounts/account_service_settings.h"
#include "app/accounts/auth_store.h"
#include "app/accounts/live_billing_refresh.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/testing/runtime_standin.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_runtime_events.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/testing/recording_turn_neighbours.h"
#include "app/shell/tests/shell_state_options.h"
#include "engine/child_process.h"
#include "engine/detach.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

// The lines of a record the stand-in appends to while the test reads it: a
// last line still being written is left for the next look.
inline QList<QByteArray> writtenLines(QFile& file) {
    QByteArray text = file.readAll();
    text.truncate(text.lastIndexOf('\n') + 1);
    return text.split('\n');
}

class TurnFixture {
public:
    // `bridgeRoot`: a copy of the runtime stand-in with scenarios of the test's own.
    explicit TurnFixture(QString bridgeRoot = standinRoot()) : m_bridgeRoot(std::move(bridgeRoot)) {
        Clock::setCurrent(&clock);
        env.set("KELTO_STANDIN_RECORD_DIR", records.path().toUtf8());
        env.set("TZ", "UTC");
        ::tzset();
        auth = std::make_unique<ZemtrelAuthService>(AuthStore(&keychain.messenger),
                                                    AccountServiceSettings::withBaseUrls(accountService.baseUrl()));
    }

    ~TurnFixture() {
        // Billing requests on their way (the live one after a turn, the
        // background one after an answer) are answered before the account
        // service goes.
        if (state) {
            LiveBillingRefresh* live = state->liveBilling();
            ShellBillingRefresh* background = &state->billing();
            spinUntil([live, background] { return (!live || !live->isInFlight()) && !background->isInFlight(); }, 5000);
        }
        if (state) state->dispose();
        state.reset();
        spinUntil([] { return childprocess::pendingReaps() == 0; }, 5000);
        auth.reset();
        Clock::setCurrent(nullptr);
        env.unset("TZ");
        ::tzset();
    }
    TurnFixture(const TurnFixture&) = delete;
    TurnFixture& operator=(const TurnFixture&) = delete;

    // The state, signed in, its runtime information loaded; false on a timeout.
    bool start() {
        KeltoShellStateOptions options =
            shellStateOptions(&messenger, auth.get(), &jorv, &space, home.file("prefs.json"));
        options.apiBaseUrl = accountService.baseUrl();
        options.makeRuntime = [this] {
            RuntimeSessionOptions runtime;
            runtime.clock = &realTime();
            runtime.bridgeRoot = m_bridgeRoot;
            runtime.prewarmEnabled = false;
            runtime.accountService = AccountServiceSettings::withBaseUrls(accountService.baseUrl());
            return std::make_unique<RuntimeSessionController>(std::move(runtime));
        };
        options.turn = RecordingTurnNeighbours::ports(neighbours);
        if (ownPursuit) options.turn.pursuit = nullptr;  // the shell's own goal control
        if (adjustOptions) adjustOptions(options);
        state = std::make_unique<KeltoShellState>(std::move(options));
        QObject::connect(state.get(), &KeltoShellState::changed, [this] { ++changes; });
        state->initState();
        if (!spinUntil([this] { return state->startup() && !state->accountSwitch().isSwitching(); })) return false;
        // The token steers the runtime stand-in's information towards a
        // catalog, which the shell needs before it offers models.
        Json login = Json::object();
        login["status"] = 200;
        login["body"] =
            R"({"access_token":"access-scenario:catalog","refresh_token":"refresh-1","token_type":"Bearer",)"
            R"("expires_in":3600,"zemtrel_api_key":"zk-1","user":{"id":"acct-a@x.test","email":"a@x.test","name":"a"}})";
        accountService.script(QStringLiteral("/v1/auth/login"), login);
        await(state->startup()->signInWithPassword(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        const bool ok = spinUntil([this] {
            return state->accountSwitch().currentAccountId() == QStringLiteral("acct-a@x.test") &&
                   !state->accountSwitch().isSwitching() && state->accountSwitch().runtimeInformation().has_value();
        });
        if (!ok) {
            ADD_FAILURE() << "signed in as " << state->accountSwitch().currentAccountId().value_or("-").toStdString()
                          << ", runtime information " << state->accountSwitch().runtimeInformation().has_value();
        }
        return ok;
    }

    ShellConversations& conversations() { return state->conversations(); }
    ShellSettings& settings() { return state->settings(); }
    ShellTurnRecords& turns() { return state->conversations().turns; }
    QString active() { return conversations().activeProjectId; }
    RuntimeUiState runtimeOf(const QString& id) { return conversations().runtimeViews.value(id); }
    QList<ChatMessage> messagesOf(const QString& id) { return conversations().messages.value(id); }
    RuntimeSessionController& runtime() { return *state->runtime(); }

    // The composer's text sent as the user would.
    void send(const QString& text) {
        conversations().composer.setText(text);
        detach(state->turn().submitInput(), QStringLiteral("test submit"));
    }
    // Sent, its turn begun and ended; false on a timeout.
    bool turn(const QString& text) {
        const QString id = active();
        const qint64 before = turns().runSequence.value(id);
        send(text);
        return spinUntil([&] { return turns().runSequence.value(id) > before; }) && idle(id);
    }
    bool running(const QString& id) {
        return conversations().running.contains(id) || turns().shellRunning.contains(id) ||
               runtime().isRunningProject(id);
    }
    bool idle(const QString& id) {
        return spinUntil([&] { return !running(id) && !turns().stopping.contains(id); }, 20000);
    }
    bool statusIs(const QString& id, const QString& status) {
        return spinUntil([&] { return runtimeOf(id).status == status; }, 20000);
    }

    // The run requests the runtime received, in order (one-shot commands left out).
    QList<Json> runRequests() {
        QList<Json> out;
        QFile file(records.filePath(QStringLiteral("request.jsonl")));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : writtenLines(file)) {
            if (line.trimmed().isEmpty()) continue;
            const Json request = parseJson(line);
            if (!request.contains("command")) out.append(request);
        }
        return out;
    }
    QList<Json> controls() {
        QList<Json> out;
        QFile file(records.filePath(QStringLiteral("controls.jsonl")));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : writtenLines(file)) {
            if (!line.trimmed().isEmpty()) out.append(parseJson(line));
        }
        return out;
    }
    // The last assistant answer of the conversation, or none.
    std::optional<ChatMessage> lastAnswer(const QString& id) {
        const QList<ChatMessage> messages = messagesOf(id);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->kind == ChatMessageKind::assistant) return *it;
        }
        return std::nullopt;
    }

    // The runtime's stops may finish after the fixture is gone: their clock
    // lives as long as the process.
    static SystemClock& realTime() {
        static SystemClock clock;
        return clock;
    }

    ManualClock clock;
    QTemporaryDir records;
    ScopedEnv env;
    TempHome home;
    AccountServiceStandIn accountService;
    FakeKeychain keychain;
    std::unique_ptr<ZemtrelAuthService> auth;
    Messenger messenger;
    RecordingJorv jorv;
    RecordingFileSpace space;
    std::shared_ptr<RecordingTurnNeighbours> neighbours = std::make_shared<RecordingTurnNeighbours>();
    std::unique_ptr<KeltoShellState> state;
    // Runs on the options before the state is made.
    std::function<void(KeltoShellStateOptions&)> adjustOptions;
    int changes = 0;
    // Set before `start`: pursuit goals go to the runtime, not the recorder.
    bool ownPursuit = false;

private:
    QString m_bridgeRoot;
};

// A copy of the runtime stand-in in `dir` with the given scenarios (name →
// lines); its root.
inline QString standinWithScenarios(const QTemporaryDir& dir, const QHash<QString, QStringList>& scenarios) {
    QString root = copyStandin(dir.path());
    QDir().mkpath(root + QStringLiteral("/scenarios"));
    for (auto it = scenarios.cbegin(); it != scenarios.cend(); ++it) {
        QFile file(root + QStringLiteral("/scenarios/") + it.key() + QStringLiteral(".jsonl"));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write((it.value().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    return root;
}

}  // namespace kelto::test
