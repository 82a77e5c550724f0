/*
 * Checks a single MCP connection with a child process that gets one request line, and returns its
 * redacted result event. probe() hands the shared Core to run(), which admits one probe at a time,
 * turns errors into user texts and cleans up. Between those, attempt() finds the runtime, writes
 * the snapshot, starts the process, sends the request, reads the output and picks the event. The
 * coroutines are static and hold the Core by shared pointer, so a suspended probe does not depend
 * on the McpProbe object.
 */
#include "app/runtime/mcp_probe.h"

#include <QProcess>

#include "app/runtime/process_output.h"
#include "app/runtime/run_environment.h"
#include "app/runtime/runtime_run_state.h"
#include "engine/child_process.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

struct McpProbe::Core {
    RuntimeCommandHost host;
    bool probing = false;
    // Raised by each new probe and by cancel(); a probe whose own number no longer matches fails
    // at its next current() check.
    qint64 generation = 0;
    std::shared_ptr<RuntimeRunState> state;
    Timer timer;  // the 15 s limit
    bool timedOut = false;
    bool destroyed = false;

    void terminate() {
        // Does nothing without a live process or once termination has begun, so the timer,
        // cancel() and the clean-up in run() can each call it at whatever stage the probe has
        // reached.
        if (state && !state->terminationStarted && state->process && state->process->state() != QProcess::NotRunning)
            host.terminate(state);
    }
};

McpProbe::McpProbe(RuntimeCommandHost host) : m_core(std::make_shared<Core>()) {
    m_core->host = std::move(host);
    if (!m_core->host.clock) m_core->host.clock = &Clock::current();
}

McpProbe::~McpProbe() {
    m_core->destroyed = true;
    m_core->timer.cancel();
}

bool McpProbe::probing() const { return m_core->probing; }

std::shared_ptr<RuntimeRunState> McpProbe::state() const { return m_core->state; }

void McpProbe::cancel() {
    // The raised number makes the next current() check fail, and ending the process lets a wait on
    // its output finish early.
    ++m_core->generation;
    m_core->terminate();
}

QCoro::Task<Json> McpProbe::probe(std::shared_ptr<const RunMcpAccess> configuration, QString serverId,
                                  std::function<bool()> isCurrent) {
    return run(m_core, std::move(configuration), std::move(serverId), std::move(isCurrent));
}

QCoro::Task<Json> McpProbe::run(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                QString serverId, std::function<bool()> isCurrent) {
    using namespace mcpprobetext;
    // Nothing suspends between this check and setting the flag, so two calls on one thread cannot
    // both get through.
    if (core->probing) throw McpProbeFailure(kBusy);
    if (!configuration || !configuration->hasConnection(serverId)) throw McpProbeFailure(kGone);
    if (!isCurrent) isCurrent = [configuration] { return configuration->isCurrent(); };
    core->probing = true;
    core->timedOut = false;
    const qint64 generation = ++core->generation;
    // The destroyed and disposed flags are tested first, so the caller's isCurrent is not asked
    // once either is set.
    auto current = [core, generation, isCurrent] {
        if (core->destroyed || (core->host.disposed && core->host.disposed())) return false;
        return core->generation == generation && isCurrent();
    };

    // Held here and filled by attempt(), so that it can be closed below whichever step throws.
    std::unique_ptr<RunMcpSnapshot> snapshot;
    std::optional<Json> result;
    QString failure;
    try {
        auto attempting = attempt(core, configuration, serverId, current, &snapshot);
        result = co_await attempting;
    } catch (const McpProbeFailure& error) {
        failure = error.message();
    } catch (const std::exception&) {
        failure = kFailed;
    }
    // Reached after success and failure alike. A coroutine may not co_await inside a catch block,
    // which is why the failure is kept as text and thrown only after the snapshot is closed.
    core->timer.cancel();
    core->terminate();
    core->state.reset();
    // Cleared before the snapshot is closed, so the next probe can begin while the old folder is
    // being removed; nothing below touches the Core.
    core->probing = false;
    if (snapshot) {
        try {
            auto closing = snapshot->close();
            co_await closing;
        } catch (const std::exception&) {
            // The folder is private and temporary; the probe's answer stands.
        }
    }
    if (!result) throw McpProbeFailure(failure);
    Json answer = std::move(*result);
    co_return answer;
}

QCoro::Task<Json> McpProbe::attempt(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                    QString serverId, std::function<bool()> current,
                                    std::unique_ptr<RunMcpSnapshot>* snapshot) {
    using namespace mcpprobetext;
    auto resolving = core->host.resolve();
    const std::optional<RuntimeBridgeInvocation> invocation = co_await resolving;
    if (!invocation) throw McpProbeFailure(kNoRuntime);
    if (!current()) throw McpProbeFailure(kCancelled);
    auto creating = configuration->createSnapshot();
    *snapshot = co_await creating;
    if (!current()) throw McpProbeFailure(kCancelled);

    RunEnvironment added;
    added.add(invocation->environment);
    added.set(QStringLiteral("KELTO_MCP_CONFIG_PATH"), *snapshot ? (*snapshot)->path() : QString());
    auto state = std::make_shared<RuntimeRunState>();
    state->cooperativeAbort = false;
    auto starting = core->host.start(*invocation, added.appliedTo(QProcessEnvironment::systemEnvironment()));
    state->process = co_await starting;
    // Published before the check below, so that if it throws, run() finds the process and ends it.
    core->state = state;
    if (!current()) throw McpProbeFailure(kCancelled);

    QProcess* process = state->process.get();
    Json line = Json::object();
    line["command"] = "mcp_probe";
    line["serverId"] = serverId.toStdString();
    line["protocol_version"] = 1;
    QByteArray bytes = dumpJsonBytes(line);
    bytes.append('\n');
    process->write(bytes);
    // The process sees end of input after this single line.
    process->closeWriteChannel();

    // The Core owns the timer, so a strong capture would form a cycle that keeps both alive.
    std::weak_ptr<Core> weak = core;
    core->timer = core->host.clock->singleShot(kTimeoutMs, [weak] {
        if (auto alive = weak.lock()) {
            alive->timedOut = true;
            alive->terminate();
        }
    });

    // The 17 s limit here is longer than the timer's 15 s, which leaves a stopped process 2 s to
    // exit and be reported as timed out rather than as a general failure.
    auto collecting = collectOutput(process, kOutputLimit, kWaitLimitMs, *core->host.clock);
    const CollectedOutput collected = co_await collecting;
    const QByteArray& output = collected.bytes;

    if (collected.end == OutputEnd::tooLarge) throw McpProbeFailure(kTooLarge);
    if (collected.end != OutputEnd::exited) throw McpProbeFailure(kFailed);
    // Cancellation and time-out are tested before the exit status, because a process that was
    // stopped usually ends abnormally and would otherwise be reported with kExitFailed.
    if (!current()) throw McpProbeFailure(kCancelled);
    if (core->timedOut) throw McpProbeFailure(kTimedOut);
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) throw McpProbeFailure(kExitFailed);

    std::optional<Json> found;
    for (const QString& text : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        if (text::isBlank(text)) continue;           // blank lines carry no event
        const Json event = decodeBridgeEvent(text);  // anything else fails the probe
        // Events of other types or for other servers are skipped; if several match, the last one
        // counts.
        if (jsonread::string(event, "type") == QLatin1String("mcp_probe") &&
            jsonread::optString(event, "server_id") == serverId)
            found = event;
    }
    if (!found) throw McpProbeFailure(kNoResult);
    const QString status = jsonread::string(*found, "status");
    const std::optional<qint64> toolCount = jsonread::optInt(*found, "tool_count");
    // A "failed" status is a proper answer that goes back to the caller, not an exception. A
    // missing or negative tool_count makes the event no result at all.
    if ((status != QLatin1String("ready") && status != QLatin1String("failed")) || !toolCount || *toolCount < 0)
        throw McpProbeFailure(kNoResult);
    Json redacted = configuration->redactEvent(*found);
    co_return redacted;
}

}  // namespace kelto
