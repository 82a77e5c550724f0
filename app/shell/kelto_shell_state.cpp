/*
 * Ties the shell's parts together and carries it from start-up to quit. The constructor builds the
 * object graph in dependency order and hands the parts call-backs into the shell instead of
 * references to one another; `initState` then attaches the outside world (service events, account
 * signals, the lifecycle channel) and starts the restore of the account. Account signals lead to a
 * detached account switch, while state changes pass through `setState`, which tells the views.
 * Quitting first awaits drafts, runs and writes in `didRequestAppExit`; `dispose` afterwards tears
 * down synchronously and may be called twice.
 */
#include "app/shell/kelto_shell_state.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

#include "app/accounts/auth_service.h"
#include "app/accounts/kelto_window_controls.h"
#include "app/accounts/launch_background.h"
#include "app/accounts/startup_controller.h"
#include "app/accounts/startup_trace.h"
#include "app/accounts/storage_paths.h"
#include "app/extensions/mcp_owner_key.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/absent_file_space.h"
#include "app/shell/absent_jorv.h"
#include "app/shell/absent_turn_neighbours.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/shell_answer_stream.h"
#include "app/shell/shell_chat_wiring.h"
#include "app/shell/shell_prompts.h"
#include "app/shell/shell_runtime_events.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/safe_asr_error_message.h"
#include "app/ui/side_panel_memory.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/method_channel.h"

namespace kelto {

namespace {

constexpr const char* kLifecycleChannel = "kelto/lifecycle";

// Runs in the constructor's initialiser list, where an escaping exception would abandon the whole
// shell. An empty path therefore stands for "no default folder".
QString defaultWorkspaceOrEmpty() {
    try {
        return defaultWorkspacePath();
    } catch (const FileSystemError&) {
        return {};  // no home folder: nothing to default to
    }
}

}  // namespace

// The call-backs given to the members here capture `this` while the shell is still being built, so
// they are only fit to be called once construction is over. Several of them read members that the
// body fills in later.
KeltoShellState::KeltoShellState(KeltoShellStateOptions options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_messenger(m_options.messenger),
      m_conversations(defaultWorkspaceOrEmpty()),
      m_preferences(m_options.preferencesStore,
                    [](InterfaceTheme theme) { detach(rememberLaunchBackground(theme), "launch background"); }),
      m_billing(m_options.auth,
                {.mounted = [this] { return m_mounted; },
                 .stateChange = [this](const std::function<void()>& change) { setState(change); },
                 .evaluateServiceNotice = [this] { evaluateServiceNotice(); },
                 .syncActiveRuntimeUsageSummaryFromBilling = [this] { syncActiveRuntimeUsageSummaryFromBilling(); },
                 .flushFeedbackOutbox = [this] { flushFeedbackOutbox(); }}),
      m_updates({.mounted = [this] { return m_mounted; },
                 .stateChange = [this](const std::function<void()>& change) { setState(change); },
                 .mayPromptNow = [this] { return mayPromptNow(); },
                 .desktopUpdateService = m_options.desktopUpdateService}),
      m_voice(m_options.messenger) {
    // A factory given in the options is borrowed; otherwise the shell makes and owns one, falling
    // back to the absent form when the maker is empty or returns null. Either way `m_options.jorv`
    // is non-null from here on, and the rest of the code dereferences it without a check.
    if (!m_options.jorv) {
        if (m_options.neighbours.jorv) m_ownJorv = m_options.neighbours.jorv(m_options.messenger);
        if (!m_ownJorv) m_ownJorv = std::make_unique<AbsentJorv>();
        m_options.jorv = m_ownJorv.get();
    }
    // The same fallback as for Jorv. It has to come before `m_switch` is made, which takes the
    // factory by reference.
    if (!m_options.fileSpace) {
        if (m_options.neighbours.fileSpace) m_ownFileSpace = m_options.neighbours.fileSpace();
        if (!m_ownFileSpace) m_ownFileSpace = std::make_unique<AbsentFileSpace>();
        m_options.fileSpace = m_ownFileSpace.get();
    }
    AccountSwitchHooks hooks;
    hooks.mounted = [this] { return m_mounted; };
    hooks.stateChange = [this](const std::function<void()>& change) { setState(change); };
    hooks.jorvService = [this]() -> JorvServicePort& { return jorvService(); };
    hooks.jorvSharedChannel = [this]() -> JorvSharedChannelPort& {
        // Made on the first request and kept, so repeated account switches bind one and the same
        // channel until `dispose` drops it.
        if (!m_jorvChannel) {
            m_jorvChannel = m_options.jorv->makeSharedChannel(
                []() -> QCoro::Task<std::optional<JorvSharedCredential>> { co_return std::nullopt; });
        }
        return *m_jorvChannel;
    };
    hooks.stopRuns = [this] { stopRuns(); };
    hooks.cancelVoiceInput = [this] { cancelVoiceInput(); };
    hooks.saveActiveComposerState = [this] { m_conversations.saveActiveComposerState(); };
    // `m_turnContext` does not exist yet when this hook is stored; it is looked up at the time of
    // the call. The context in turn needs `*m_switch`, so the two cannot simply be made in the
    // other order.
    hooks.refreshMemorySurface = [this] { return m_turnContext->neighbours.skills->refreshMemorySurface(); };
    // The start-up controller exists only after `initState`, and only with an auth service;
    // without it the text is dropped.
    hooks.setStartupError = [this](const std::optional<QString>& text) {
        if (m_startup) m_startup->setError(text);
    };
    hooks.loadRuntimeInfo = [this](RuntimeAccountAccess access,
                                   std::optional<QString> owner) -> QCoro::Task<std::optional<RuntimeInfo>> {
        RuntimeSessionController* controller = runtime();
        if (!controller) co_return std::nullopt;
        QCoro::Task<std::optional<RuntimeInfo>> loading = controller->loadRuntimeInfo(access, owner);
        co_return co_await loading;
    };
    // Read afresh on each call, so a renewed token is picked up. Without an auth service both
    // credentials stay at their defaults.
    hooks.runtimeAccess = [this] {
        RuntimeAccountAccess access;
        if (m_options.auth) {
            access.accessToken = m_options.auth->accessToken();
            access.apiKey = m_options.auth->zemtrelApiKey();
        }
        return access;
    };
    hooks.mcpOwner = [this] { return mcpOwner(); };
    // Only the field set in `changes` is named as changed; `persistAppPreferences` passes the
    // current settings along with it.
    hooks.persistSelectedModelPreference = [this](const QString& model) {
        PreferenceChanges changes;
        changes.selectedModel = model;
        persistAppPreferences(changes);
    };
    hooks.holdInput = m_options.holdInput;
    hooks.releaseInput = m_options.releaseInput;
    hooks.signInBaseUrl = [this] { return m_options.signInBaseUrl; };
    hooks.openStore = m_options.openStore;
    m_switch =
        std::make_unique<ShellAccountSwitch>(m_conversations, m_settings, *m_options.fileSpace, std::move(hooks));

    ShellTurnHooks turnHooks;
    turnHooks.mounted = [this] { return m_mounted; };
    turnHooks.stateChange = [this](const std::function<void()>& change) { setState(change); };
    turnHooks.runtime = [this] { return runtime(); };
    turnHooks.liveBilling = [this] { return liveBilling(); };
    turnHooks.mcpOwner = [this] { return mcpOwner(); };
    turnHooks.jorvService = [this]() -> JorvServicePort& { return jorvService(); };
    turnHooks.hotUpdateBundle = m_options.hotUpdateBundle;
    turnHooks.auth = m_options.auth;
    turnHooks.apiBaseUrl = m_options.apiBaseUrl;
    // Noted from the options because the context receives filled neighbours: once an absent form
    // stands in for a null entry, the entry no longer tells whether a port was given.
    const bool ownPursuit = !m_options.turn.pursuit;
    m_turnContext = std::make_unique<ShellTurnContext>(
        m_conversations, m_settings, *m_switch, AbsentTurnNeighbours::fill(m_options.turn), std::move(turnHooks));
    // Each object takes references to those made before it, so this order is fixed. The queue and
    // the turn need each other: the queue is made first and learns of the turn through `setTurn`,
    // and must not be asked to start one before that.
    m_timelines = std::make_unique<ShellTimelines>(*m_turnContext);
    m_answers = std::make_unique<ShellAnswerStream>(*m_turnContext, *m_timelines);
    m_events = std::make_unique<ShellRuntimeEvents>(*m_turnContext, *m_timelines, *m_answers);
    m_queue = std::make_unique<ConversationQueue>(*m_turnContext, *m_timelines);
    m_turn = std::make_unique<ShellTurn>(*m_turnContext, *m_timelines, *m_answers, *m_events, *m_queue);
    m_queue->setTurn(m_turn.get());
    // Shared rather than unique because the same object may also fill the context's `pursuit`
    // entry, which is a shared pointer.
    m_prompts = std::make_shared<ShellPrompts>(*m_turnContext, *m_timelines, *m_turn, *m_queue);
    // The shell answers pursuit-goal control itself unless given a port.
    if (ownPursuit) m_turnContext->neighbours.pursuit = m_prompts;

    ConversationOperationHooks operationHooks;
    // False tells the caller that no home was shown: the window centre is missing before
    // `initState` and after `dispose`.
    operationHooks.active.showJorvHome = [this] {
        if (!m_jorvWindows) return false;
        m_jorvWindows->showHome();
        return true;
    };
    // A conversation counts as busy while it is recording and also while it is the voice input's
    // busy project, so either state alone is enough.
    operationHooks.list.voiceBusyFor = [this](const QString& id) {
        return m_voice.recording.contains(id) || m_voice.busyProject == id;
    };
    operationHooks.list.cancelVoiceInput = [this] { cancelVoiceInput(); };
    operationHooks.list.persistSidebarCollapsed = [this](bool collapsed) {
        PreferenceChanges changes;
        changes.sidebarCollapsed = collapsed;
        persistAppPreferences(changes);
    };
    operationHooks.copyText = [](const QString& text) {
        // No clipboard without a window system (headless runs and tests).
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
    };
    // The last two arguments are true when the options brought no title port and no skill port.
    // They read the options for the same reason as `ownPursuit`: the context's entries have been
    // filled by now.
    m_operations = std::make_unique<ShellConversationOperations>(
        *m_turnContext, *m_timelines, m_voice, m_options.messenger, m_options.conversation, std::move(operationHooks),
        !m_options.turn.titles, !m_options.turn.skills);
    m_operations->setTurn(m_turn.get(), m_queue.get());
    m_chat = std::make_unique<ShellChatWiring>(*this);
}

void KeltoShellState::loadLocalSkills() { m_turnContext->neighbours.skills->loadLocalSkills(); }

// Null as soon as `dispose` has begun, because the billing part is the first thing it shuts down.
// Callers have to allow for that.
LiveBillingRefresh* KeltoShellState::liveBilling() {
    if (m_disposed) return nullptr;
    return &m_billing.liveBilling();
}

KeltoShellState::~KeltoShellState() { dispose(); }

// The change is made even when the shell is no longer mounted; only the signal is held back. The
// change runs before this returns, so it may capture the caller's locals by reference.
void KeltoShellState::setState(const std::function<void()>& change) {
    change();
    if (m_mounted) emit changed();
}

// Runs `fn` once, on the next frame tick, and only if the shell is still alive and mounted then.
// The tick subscription is kept in `m_frameCallbacks` under its own id, so two waiting calls do
// not disturb each other, and `dispose` can drop the ones that have not fired.
void KeltoShellState::runAfterFrame(std::function<void()> fn) {
    auto fired = std::make_shared<bool>(false);
    QPointer<KeltoShellState> self(this);
    const quint64 id = ++m_frameCallbackIds;
    m_frameCallbacks[id] = Clock::current().frameTicks(
        [self, fired, id, fn = std::move(fn)](qint64) {
            // The subscription outlives the first tick until the zero-delay timer below erases it,
            // so a second tick can still arrive. Erasing it right here would remove the call-back
            // while it is running.
            if (*fired) return;
            *fired = true;
            if (!self || !self->m_mounted) return;
            fn();
            // Stop listening once done (the ticker runs only while someone
            // listens), leaving the call-backs that wait for a later frame.
            Clock::current().singleShot(0, [self, id] {
                if (self) self->m_frameCallbacks.erase(id);
            });
        },
        this);
}

// Makes the service on first use. The factory must return one, as the result is dereferenced
// unchecked.
JorvServicePort& KeltoShellState::jorvService() {
    if (!m_jorvService) m_jorvService = m_options.jorv->makeService();
    return *m_jorvService;
}

// Makes the runtime on first use, with its host call-backs installed before anyone receives it.
// Null when there is no maker, when the maker returns nothing (asked again on the next call) or
// after disposal, so callers check. Code that merely stops work reads `m_runtime` directly, to
// avoid making a runtime just to stop it.
RuntimeSessionController* KeltoShellState::runtime() {
    if (!m_runtime && m_options.makeRuntime && !m_disposed) {
        m_runtime = m_options.makeRuntime();
        if (m_runtime) installHostCallbacks(*m_runtime);
    }
    return m_runtime.get();
}

bool KeltoShellState::accountIsValid() const {
    if (!m_options.auth) return false;
    const std::optional<AccountSession> account = m_options.auth->currentAccount();
    return account && account->isValid();
}

bool KeltoShellState::mayPromptNow() const {
    // No conversation runs a shell command of its own yet; turns are the rest.
    return accountIsValid() && m_conversations.running.isEmpty();
}

void KeltoShellState::installHostCallbacks(RuntimeSessionController& controller) {
    controller.setCommandHandlers({m_hostCommands, m_hostCommands, m_hostCommands});
    // The extension lease release: no extension service is registered yet,
    // so there is none to close.
    controller.setExtensionAuthoringFinished([](QString, QString, Json) -> QCoro::Task<void> { co_return; });
    QPointer<KeltoShellState> self(this);
    // The call-back may outlive the shell, hence the guarded pointer. Unless the service is
    // "ready" there is nothing to cancel with, and the call-back ends quietly; an error from
    // `authoring.cancel` itself is not caught here and reaches whoever awaits the call-back.
    controller.setJorvAuthoringFinished([self](QString, QString workspaceRoot, Json binding) -> QCoro::Task<void> {
        if (!self) co_return;
        JorvServicePort& service = self->jorvService();
        if (service.status() != QLatin1String("ready")) co_return;
        Json args = Json::object();
        args["workspaceRoot"] = qStringToJson(workspaceRoot);
        args["jorvAuthoring"] = std::move(binding);
        QCoro::Task<Json> cancelling = service.call(QStringLiteral("authoring.cancel"), std::move(args));
        co_await cancelling;
    });
}

QCoro::Task<void> KeltoShellState::refreshBillingInBackground(bool force) {
    QCoro::Task<void> refreshing = m_billing.refreshBillingInBackground(force);
    co_await refreshing;
}

void KeltoShellState::refreshBillingAfterAnswer() { m_billing.refreshBillingAfterAnswer(); }

void KeltoShellState::refreshHotUpdateInBackground(bool force) { m_updates.refreshHotUpdateInBackground(force); }

QCoro::Task<void> KeltoShellState::refreshColdUpdateInBackground(bool force) {
    QCoro::Task<void> checking = m_updates.refreshColdUpdateInBackground(force);
    co_await checking;
}

// The call-back holds a plain pointer to the runtime, so the runtime must still exist while voice
// input is being cancelled. `dispose` keeps to this by calling here before it resets `m_runtime`.
void KeltoShellState::cancelVoiceInput() {
    RuntimeSessionController* controller = m_runtime.get();
    m_voice.cancelVoiceInput([controller] {
        if (controller) controller->cancelAudioTranscription();
    });
}

void KeltoShellState::stopRuns() {
    ++m_runStops;
    // A timeline's pending save belongs to the store it was made for.
    m_timelines->flushPendingSaves();
    stopCopilotRuns();
    if (RuntimeSessionController* controller = m_runtime.get()) {
        controller->abort();
        controller->cancelMcpProbe();
    }
}

// No auth service, no valid account and a key that cannot be formed all give none.
// `handleAccountStateChanged` compares successive answers to notice that the owner has changed.
std::optional<QString> KeltoShellState::mcpOwner() const {
    if (!m_options.auth) return std::nullopt;
    const std::optional<AccountSession> account = m_options.auth->currentAccount();
    if (!account || !account->isValid()) return std::nullopt;
    try {
        return mcpOwnerKey(account->accountId, account->provider, m_options.signInBaseUrl);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// To be called once, after construction. The order matters: the runtime is made before the account
// signals are connected, and both come before start-up is set going, so changes reported during
// the restore find a working shell.
void KeltoShellState::initState() {
    // The Jorv window centre on the service, with the shell's call-backs.
    m_jorvWindows = m_options.jorv->makeWindowCenter(jorvService());
    m_jorvWindows->setCallbacks({});
    QPointer<KeltoShellState> self(this);
    jorvService().setEventHandler([self](const Json& event) {
        // Events that arrive during an account switch are dropped, since they may concern the
        // account being left.
        if (!self || !self->m_mounted || self->m_switch->isSwitching()) return;
        if (!event.is_object() || event.value("event", Json()) != "notification.open") return;
        const Json value = event.value("value", Json());
        if (!value.is_object()) return;
        JorvServicePort& service = self->jorvService();
        if (service.status() != QLatin1String("ready")) return;
        // A notification opens only in the scope the service is bound to now. For example, one
        // sent for scope "a" is ignored once the service has moved on to scope "b".
        if (value.value("scope", Json()) != qStringToJson(service.scope())) return;
        const Json instanceId = value.value("instanceId", Json());
        bool known = false;
        for (const Json& instance : service.instances()) {
            if (instance.is_object() && instance.value("id", Json()) == instanceId) known = true;
        }
        // The string check is needed besides `known`: when the event has no "instanceId" and some
        // instance has no "id", both read as null and compare equal, which would set `known`.
        if (!known || !instanceId.is_string()) return;
        if (self->m_jorvWindows) {
            detach(self->m_jorvWindows->openApp(jsonToQString(instanceId.get<std::string>())), "Jorv window open");
        }
        Json args = Json::object();
        args["instanceId"] = instanceId;
        args["id"] = value.value("id", Json());
        // Captures nothing and takes what it needs as parameters: the lambda object is gone when
        // the handler returns, while the coroutine may still be waiting.
        auto marking = [](JorvServicePort& port, Json a) -> QCoro::Task<void> {
            try {
                QCoro::Task<Json> call = port.call("notifications.read", std::move(a));
                co_await call;
            } catch (const std::exception&) {
                // Marking a notification read is best effort.
            }
        };
        detach(marking(service, std::move(args)), "Jorv notification read");
    });

    if (m_options.auth) {
        AuthService* auth = m_options.auth;
        m_startup = new StartupController(
            auth,
            [auth]() -> QCoro::Task<void> {
                QCoro::Task<void> restoring = auth->init(false);
                co_await restoring;
            },
            [auth]() -> QCoro::Task<void> {
                QCoro::Task<void> restoring = auth->init(true);
                co_await restoring;
            },
            [auth]() -> QCoro::Task<void> {
                QCoro::Task<void> cancelling = auth->cancelBrowserSignIn();
                co_await cancelling;
            },
            [self](std::optional<AccountSession> account, bool force) -> QCoro::Task<void> {
                if (!self) co_return;
                QCoro::Task<void> switching = self->switchAccountSession(std::move(account), force);
                co_await switching;
            },
            [self]() -> QCoro::Task<void> {
                StartupTrace::mark(QStringLiteral("account_workspace.ready"));
                if (!self) co_return;
                // The background requests wait for a frame, so the ready workspace can appear
                // first. The inner lambda uses `self` unchecked because `runAfterFrame` has tested
                // it just before the call.
                self->runAfterFrame([self] {
                    self->flushFeedbackOutbox();
                    self->refreshMcpCapabilitiesInBackground();
                    detach(self->refreshColdUpdateInBackground(true), "release check");
                    detach(self->refreshBillingInBackground(true), "billing refresh");
                    self->refreshHotUpdateInBackground(true);
                });
            },
            [self]() -> QCoro::Task<void> {
                if (!self) co_return;
                self->flushFeedbackOutbox();
                self->refreshMcpCapabilitiesInBackground();
                detach(self->refreshBillingInBackground(true), "billing refresh");
            },
            [self]() -> QCoro::Task<void> {
                if (self) self->stopRuns();
                co_return;
            },
            this);
        // The empty change serves only to emit `changed`, as the controller holds the state that
        // the views read again.
        connect(m_startup, &StartupController::changed, this, [this] { setState([] {}); });
    }

    m_updates.create(this, [this] {
        // The update presenter lands with the workbench; the rebuild is ours.
        if (m_mounted) setState([] {});
    });

    if (m_messenger) {
        MethodChannel(kLifecycleChannel, m_messenger, ChannelSide::Interface)
            .setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
                // The handler can be called when the shell no longer exists; the host then gets
                // the same answer as for an unknown method.
                if (!self) throw MethodNotImplemented(kLifecycleChannel, method);
                if (method == QLatin1String("lifecycleChanged")) {
                    // A missing or non-string state is ignored and still answered with null, so a
                    // malformed message does not fail the call.
                    const Json state = arguments.is_object() ? arguments.value("state", Json()) : Json();
                    if (state.is_string()) self->didChangeAppLifecycleState(jsonToQString(state.get<std::string>()));
                    co_return Json();
                }
                if (method == QLatin1String("requestAppExit")) {
                    QCoro::Task<bool> asking = self->didRequestAppExit();
                    const bool exit = co_await asking;
                    Json answer = Json::object();
                    answer["response"] = exit ? "exit" : "cancel";
                    co_return answer;
                }
                throw MethodNotImplemented(kLifecycleChannel, method);
            });
    }

    m_billing.startBillingAutoRefresh();

    // Made here, with the shell's five host call-backs.
    runtime();

    // All three signals share one handler, so it also runs for billing and notification changes
    // that leave the account as it was.
    if (AuthService* auth = m_options.auth) {
        connect(auth, &AuthService::accountChanged, this, &KeltoShellState::handleAccountStateChanged);
        connect(auth, &AuthService::billingChanged, this, &KeltoShellState::handleAccountStateChanged);
        connect(auth, &AuthService::notificationsChanged, this, &KeltoShellState::handleAccountStateChanged);
    }

    // Detached: `initState` returns while the account is still being restored, and the result
    // comes back through the call-backs given above.
    if (m_startup) detach(m_startup->initialize(), "start-up");

    runAfterFrame([self] {
        StartupTrace::mark(QStringLiteral("background_initialization.begin"));
        self->loadProjectCopilot();
        self->loadCopilotProviders();
        self->m_updates.loadActiveHotUpdateBundle();
        self->loadLocalSkills();
        self->loadPluginRecords();
        self->loadNativeAvailability();
    });

    // Given preferences take effect before this returns, without a `changed` signal; otherwise
    // they arrive later through `loadAppPreferences`, which does signal.
    if (m_options.initialPreferences) {
        applyAppPreferences(*m_options.initialPreferences);
    } else {
        detach(loadAppPreferences(), "preferences load");
    }
}

QCoro::Task<void> KeltoShellState::switchAccountSession(std::optional<AccountSession> account, bool force) {
    QCoro::Task<void> switching = m_switch->switchAccountSession(std::move(account), force);
    co_await switching;
}

void KeltoShellState::handleAccountStateChanged() {
    const std::optional<QString> owner = mcpOwner();
    // Runs are aborted only when the owner differs. A billing change for owner A leaves A's runs
    // going, whereas signing out turns A into none and stops them.
    if (owner != m_lastMcpOwner) {
        if (RuntimeSessionController* controller = m_runtime.get()) {
            controller->abort();
            controller->cancelMcpProbe();
        }
        ++m_runStops;
        m_lastMcpOwner = owner;
    }
    // The switch is detached, so the lines below may run before it has finished.
    if (m_options.auth) detach(switchAccountSession(m_options.auth->currentAccount()), "account switch");
    if (m_mounted) setState([this] { syncActiveRuntimeUsageSummaryFromBilling(); });
    evaluateServiceNotice();
}

QCoro::Task<void> KeltoShellState::loadAppPreferences() {
    QPointer<KeltoShellState> self(this);
    QCoro::Task<AppPreferences> loading = m_preferences.load();
    const AppPreferences record = co_await loading;
    // The shell may have been destroyed or disposed while the load was waiting, so this check
    // comes before any member is touched.
    if (!self || !self->m_mounted) co_return;
    setState([this, &record] { applyAppPreferences(record); });
}

void KeltoShellState::applyAppPreferences(const AppPreferences& preferences) {
    if (const std::optional<QString> model = shellsettings::apply(m_settings, preferences)) {
        m_conversations.activeRuntime.runtimeModel = *model;
    }
    const bool workbench = m_settings.useWorkbenchUi;
    // The messenger is guarded on its own because it belongs to the host and may go before the
    // frame comes. The layout flag is copied now, so the call sends the value these preferences
    // set.
    QPointer<Messenger> messenger = m_messenger;
    runAfterFrame([messenger, workbench] {
        if (!messenger) return;
        const KeltoWindowControls controls(messenger);
        detach(controls.setWorkbenchLayout(workbench), "window layout");
    });
    detach(rememberLaunchBackground(m_settings.interfaceTheme), "launch background");
}

void KeltoShellState::persistAppPreferences(const PreferenceChanges& changes) {
    m_preferences.persist(m_settings, changes);
}

// Two things are remembered: the collapsed state, one setting that is also saved, and a block on
// automatic opening kept under the active conversation's id. Collapsing sets the block and
// expanding lifts it.
void KeltoShellState::setSidePanelCollapsedByUser(bool collapsed) {
    setState([&] {
        m_settings.sidePanelCollapsed = collapsed;
        SidePanelMemory::setAutoOpenBlocked(m_conversations.activeProjectId, collapsed);
    });
    PreferenceChanges changes;
    changes.sidePanelCollapsed = collapsed;
    persistAppPreferences(changes);
}

bool KeltoShellState::sidePanelMayAutoOpen(const QString& projectId) const {
    return SidePanelMemory::mayAutoOpen(projectId);
}

void KeltoShellState::loadNativeAvailability() {
    detach(m_chat->loadNativeAvailability(), QStringLiteral("native availability"));
}

// Coming back refreshes what may have aged meanwhile, with billing forced. The three leaving
// states save the active conversation at once, as the application may not get another turn; other
// states do nothing.
void KeltoShellState::didChangeAppLifecycleState(const QString& state) {
    if (!m_mounted) return;
    if (state == QLatin1String("resumed")) {
        flushFeedbackOutbox();
        detach(refreshColdUpdateInBackground(), "release check");
        detach(refreshBillingInBackground(true), "billing refresh");
        refreshHotUpdateInBackground();
        return;
    }
    if (state == QLatin1String("inactive") || state == QLatin1String("paused") || state == QLatin1String("detached")) {
        detach(m_conversations.persistActiveProjectNow(), "session save");
    }
}

// Answers whether the application may exit. Only a failed office checkpoint answers false; trouble
// in the service or the runtime does not hold up the exit. The shell can vanish during any wait,
// so `self` is tested after each stage before members are used again.
QCoro::Task<bool> KeltoShellState::didRequestAppExit() {
    QPointer<KeltoShellState> self(this);
    ShellAccountSwitch& accounts = *m_switch;
    // Retired workbenches and file spaces count too: work left over from an earlier account must
    // also be written before the exit.
    const bool officeState = accounts.officeWorkbench() || accounts.spaceDesk() ||
                             accounts.retiredOfficeWorkbenches() > 0 || accounts.retiredFileSpaces() > 0;
    if (officeState) {
        // Input is held and automatic saving suspended so that documents do not change while their
        // drafts are written. The shared pointers keep the workbench and the desk alive across the
        // waits.
        if (m_options.holdInput) m_options.holdInput();
        const std::shared_ptr<OfficeWorkbenchPort> workbench = accounts.officeWorkbench();
        const std::shared_ptr<SpaceDeskPort> desk = accounts.spaceDesk();
        if (workbench) workbench->suspend();
        std::optional<QString> failure;
        try {
            // Retired work goes first, then open tabs, then text drafts. The first failure skips
            // the rest and its text is kept for the message below.
            QCoro::Task<void> retired = accounts.checkpointRetiredOfficeWorkbenches();
            co_await retired;
            if (workbench) {
                QCoro::Task<void> tabs = workbench->checkpointDirtyTabs();
                co_await tabs;
            }
            if (desk) {
                QCoro::Task<void> drafts = desk->checkpointTextDrafts();
                co_await drafts;
            }
        } catch (const std::exception& error) {
            failure = errorTextForm(error);
        }
        // The application stays open, so everything stopped above is undone before the user is
        // told why and the exit is refused.
        if (failure) {
            if (workbench) workbench->resume();
            if (self && self->m_options.releaseInput) self->m_options.releaseInput();
            if (self && self->m_mounted) {
                emit self->snackBarRequested(QStringLiteral("无法保存办公草稿，请处理后再退出：") + *failure,
                                             kQuitSnackBarMs);
            }
            co_return false;
        }
        if (self && self->m_options.releaseInput) self->m_options.releaseInput();
    }
    if (!self) co_return true;
    try {
        QCoro::Task<void> stopping = jorvService().shutdown();
        co_await stopping;
    } catch (const std::exception&) {
        // Quitting goes on whatever the service says.
    }
    if (!self) co_return true;
    // Without a runtime made there is no run to end.
    if (RuntimeSessionController* controller = m_runtime.get()) {
        try {
            QCoro::Task<void> ending = controller->terminateAllRunsNow(kQuitRunGraceMs);
            co_await ending;
        } catch (const std::exception&) {
            // As above.
        }
    }
    if (!self) co_return true;
    // Pending saves land before the exit, for at most the grace; a run's
    // last timeline state included.
    m_timelines->flushPendingSaves();
    m_conversations.enqueuePendingActiveProjectPersistence();
    Clock& clock = Clock::current();
    // The clock counts microseconds and the grace is in milliseconds, so a grace of 500 would add
    // 500000. A monotonic clock keeps the limit unaffected by changes to the system time.
    const qint64 deadline = clock.monotonicMicros() + kQuitWriteGraceMs * 1000;
    // Looks every 10 ms whether the write chain has emptied. When the deadline passes first, the
    // exit is allowed all the same.
    while (self && !m_conversations.writeChain().isIdle() && clock.monotonicMicros() < deadline) {
        co_await sleepFor(clock, 10);
    }
    co_return true;
}

// Setting `m_disposed` first makes a repeated call return at once and keeps `runtime()` from
// making a new controller during the teardown.
void KeltoShellState::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_billing.dispose();
    m_switch->disposeFileSpaces();
    if (m_startup) m_startup->dispose();
    // The handler goes first because it opens windows through `m_jorvWindows`; the window centre
    // and the channel then go before the service, which the window centre must not outlive.
    if (m_jorvService) m_jorvService->setEventHandler({});
    m_jorvWindows.reset();
    m_jorvChannel.reset();
    m_jorvService.reset();
    m_updates.dispose();
    cancelVoiceInput();
    m_frameCallbacks.clear();
    if (m_messenger) m_messenger->setHandler(ChannelSide::Interface, kLifecycleChannel, {});
    // Pending debounced saves go to the chain, which finishes them.
    m_timelines->flushPendingSaves();
    m_conversations.enqueuePendingActiveProjectPersistence();
    // Disconnected so that a late account signal cannot start another switch on a shell that has
    // been taken apart.
    if (m_options.auth) disconnect(m_options.auth, nullptr, this, nullptr);
    if (m_runtime) m_runtime->dispose();
    m_runtime.reset();
    // From here on `setState` still applies changes but emits nothing, and waiting coroutines that
    // test `m_mounted` stop.
    m_mounted = false;
}

}  // namespace kelto
