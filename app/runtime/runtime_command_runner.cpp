/*
 * Runs a request in a runtime process of its own and returns the last line of output as an event,
 * or nothing on failure. Each command is a coroutine that shares Core with the runner, so it can
 * finish after the runner is gone. It resolves, starts, registers, writes one line and collects
 * the output, asking after each of the long waits whether it was cancelled. cancelAudio stops
 * audio commands through the host, while dispose kills the process groups itself and wakes the
 * waits.
 */
#include "app/runtime/runtime_command_runner.h"

#include "app/runtime/first_of.h"
#include "app/runtime/process_output.h"
#include "app/runtime/runtime_run_state.h"
#include "engine/child_process.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

struct RuntimeCommandRunner::Core {
    RuntimeCommandHost host;
    // Raised by each cancelAudio; an audio command is cancelled once this differs from the value
    // it began with.
    qint64 audioGeneration = 0;
    QList<std::shared_ptr<RuntimeRunState>> commands;
    // The audio commands, each of which is in commands as well.
    QList<std::shared_ptr<RuntimeRunState>> audio;
    bool destroyed = false;
    OneShotSignal ended;  // completed when the runner goes: every wait gives up
};

RuntimeCommandRunner::RuntimeCommandRunner(RuntimeCommandHost host) : m_core(std::make_shared<Core>()) {
    m_core->host = std::move(host);
    if (!m_core->host.clock) m_core->host.clock = &Clock::current();
}

RuntimeCommandRunner::~RuntimeCommandRunner() { dispose(); }

void RuntimeCommandRunner::dispose() {
    // The destructor calls this too, so a second call after an explicit one must do nothing.
    if (m_core->destroyed) return;
    // Set before the signal completes, because commands woken by it test this flag.
    m_core->destroyed = true;
    // Killed now, not in stop rounds on the clock: nobody is left to step it,
    // and each waiting command must end before its owner does.
    // One already terminating keeps its own rounds.
    for (const auto& state : m_core->commands) {
        if (state->process && !state->terminationStarted) childprocess::killGroup(*state->process);
    }
    m_core->ended.complete();
}

// Names must match exactly. One that is not listed, such as KELTO_EXTENSION_OWNER, is removed from
// a local command even if its options supplied it.
const QStringList& RuntimeCommandRunner::localAllowList() {
    static const QStringList names{"PATH",
                                   "HOME",
                                   "USERPROFILE",
                                   "LOCALAPPDATA",
                                   "XDG_DATA_HOME",
                                   "TMPDIR",
                                   "TMP",
                                   "TEMP",
                                   "LANG",
                                   "LC_ALL",
                                   "SYSTEMROOT",
                                   "WINDIR",
                                   "KELTO_RUNTIME_PATH",
                                   "WENDRIX_RUNTIME_PATH",
                                   "KELTO_HOST_ROOT"};
    return names;
}

QProcessEnvironment RuntimeCommandRunner::environmentFor(const QProcessEnvironment& inherited,
                                                         const RuntimeBridgeInvocation& invocation,
                                                         const RuntimeCommandOptions& options,
                                                         const QString& runtimeFolder) {
    RunEnvironment added;
    added.add(invocation.environment);
    added.add(options.environment);
    // Set after both additions, so the runner's own folder is the last value given for this name.
    added.set(QStringLiteral("KELTO_HOST_ROOT"), runtimeFolder);
    QProcessEnvironment env = added.appliedTo(inherited);
    // Filters after the merge, so added variables are held to the list as well as inherited ones.
    // keys() returns a separate list, which makes removal inside the loop possible.
    if (options.localOnly) {
        const QStringList& allowed = localAllowList();
        for (const QString& name : env.keys()) {
            if (!allowed.contains(name)) env.remove(name);
        }
    }
    return env;
}

QList<std::shared_ptr<RuntimeRunState>> RuntimeCommandRunner::states() const { return m_core->commands; }

void RuntimeCommandRunner::cancelAudio() {
    // Reaches commands still resolving or starting: they are not in the audio list yet, and only
    // the changed number tells them to stop.
    ++m_core->audioGeneration;
    // Loops over a copy, since a command that ends meanwhile removes itself from the real list.
    const auto audio = m_core->audio;
    for (const auto& state : audio) m_core->host.terminate(state);
}

QCoro::Task<std::optional<Json>> RuntimeCommandRunner::run(Json request, RuntimeCommandOptions options) {
    // Hands over the shared Core instead of this, so the coroutine does not touch a runner that
    // has been destroyed.
    return runOn(m_core, std::move(request), std::move(options));
}

QCoro::Task<std::optional<Json>> RuntimeCommandRunner::runOn(std::shared_ptr<Core> core, Json request,
                                                             RuntimeCommandOptions options) {
    // Remembered before the first wait: begun at 3, an audio command is cancelled once the count
    // is 4, and other commands ignore the change.
    const qint64 audioGeneration = core->audioGeneration;
    auto cancelled = [&core, &options, audioGeneration] {
        if (core->destroyed || (core->host.disposed && core->host.disposed())) return true;
        return options.audioRequest && core->audioGeneration != audioGeneration;
    };
    if (cancelled()) co_return std::nullopt;
    auto resolving = core->host.resolve();
    const std::optional<RuntimeBridgeInvocation> invocation = co_await resolving;
    if (!invocation || cancelled()) co_return std::nullopt;

    const QProcessEnvironment env =
        environmentFor(QProcessEnvironment::systemEnvironment(), *invocation, options, core->host.runtimeFolder);
    auto state = std::make_shared<RuntimeRunState>();
    state->cooperativeAbort = false;
    try {
        auto starting = core->host.start(*invocation, env);
        state->process = co_await starting;
    } catch (const std::exception&) {
        co_return std::nullopt;  // a start refusal is one more failure
    }
    if (cancelled()) {
        // Cancelled while it started: nobody would end it.
        childprocess::killAndReapLater(std::move(state->process), childprocess::KillScope::Group);
        co_return std::nullopt;
    }
    // From here dispose and cancelAudio can reach the process; before this point the cancelled()
    // tests have to catch them.
    core->commands.append(state);
    if (options.audioRequest) core->audio.append(state);
    // Takes the command off both lists on every way out, early returns and exceptions included. It
    // is declared after state, so it is destroyed first and its pointers are still valid.
    struct Unregister {
        Core* core;
        RuntimeRunState* state;
        ~Unregister() {
            core->commands.removeIf([this](const auto& s) { return s.get() == state; });
            core->audio.removeIf([this](const auto& s) { return s.get() == state; });
        }
    } unregister{core.get(), state.get()};

    QProcess* process = state->process.get();
    // A request that is not an object becomes an empty one, so the version can still be set as a
    // key.
    Json line = request.is_object() ? request : Json::object();
    line["protocol_version"] = 1;
    QByteArray bytes = dumpJsonBytes(line);
    bytes.append('\n');
    process->write(bytes);
    // Closes once the pending bytes are written, so the process sees the end of its input after
    // this one line.
    process->closeWriteChannel();

    auto collecting =
        collectOutput(process, kRuntimeCommandOutputLimit, options.timeoutMs, *core->host.clock, &core->ended);
    const CollectedOutput collected = co_await collecting;

    // Until the termination has ended the tree, or the runner goes (which
    // has killed the process group).
    auto waitTerminated = [&core, &state]() -> QCoro::Task<void> {
        // The race is needed only while both are open: a finished termination or a disposed runner
        // returns at once.
        if (state->terminated.isCompleted() || core->destroyed) co_return;
        FirstOf done;
        auto listening = state->terminated.onComplete(done.settler(0));
        auto leaving = core->ended.onComplete(done.settler(1));
        co_await done;
    };
    auto terminateAndWait = [&core, &state, &waitTerminated]() -> QCoro::Task<void> {
        if (core->destroyed) co_return;
        core->host.terminate(state);
        co_await waitTerminated();
    };
    // If a termination had already begun, the next branch takes this case, and after dispose its
    // terminateAndWait returns without waiting.
    if (collected.end == OutputEnd::stopped && !state->terminationStarted) {
        // Killed by dispose(): deleted once it has exited, without a wait here.
        childprocess::reapLater(std::move(state->process));
        co_return std::nullopt;
    }
    if (collected.end != OutputEnd::exited) {
        co_await terminateAndWait();
        co_return std::nullopt;
    }
    if (cancelled()) {
        // The process has exited, but a termination in progress may still be ending its children,
        // so the command waits for that before it reports.
        if (state->terminationStarted) co_await waitTerminated();
        co_return std::nullopt;
    }
    const int exitCode = childprocess::exitCodeOf(*process);
    const QString trimmed = text::trimmed(QString::fromUtf8(collected.bytes));
    if (trimmed.isEmpty()) co_return std::nullopt;
    // Only the last line is the answer; earlier lines are ignored. Trimming first matters, since a
    // final newline would otherwise make this section empty.
    const QString last = trimmed.section(QLatin1Char('\n'), -1);
    Json event;
    // A flag carries the failure out of the handler, because co_await is not allowed inside a
    // catch block.
    bool undecodable = false;
    try {
        event = decodeBridgeEvent(last);
    } catch (const std::exception&) {
        undecodable = true;
    }
    if (undecodable) {
        co_await terminateAndWait();
        co_return std::nullopt;
    }
    if (exitCode == 0) co_return event;
    // A failed exit still counts when the event has the type the caller accepts: exit code 1 with
    // type "busy" is returned if acceptedErrorType is "busy", and dropped otherwise.
    if (options.acceptedErrorType && jsonread::string(event, "type") == *options.acceptedErrorType) co_return event;
    co_return std::nullopt;
}

}  // namespace kelto
