/*
 * Keeps one redacted listing of MCP tools together with the fingerprint of its configuration and
 * the time it was stored. refresh() returns at once on a fresh entry, waits for a refresh under
 * way, or starts refreshOnce() through a shared result. refreshOnce() writes the snapshot, runs
 * the command and stores the answer if nothing changed meanwhile. The coroutines share the Core by
 * pointer, so a suspended refresh does not depend on the McpToolCatalog object.
 */
#include "app/runtime/mcp_tool_catalog.h"

#include "app/accounts/shared_result.h"
#include "engine/json_read.h"

namespace kelto {

struct McpToolCatalog::Core {
    Clock* clock = nullptr;
    RunCommand runCommand;
    std::optional<Json> event;
    QString fingerprint;
    qint64 storedAtMs = 0;
    qint64 generation = 0;  // raised by clear()
    SharedResult<bool> inProgress;
};

McpToolCatalog::McpToolCatalog(Clock* clock, RunCommand runCommand) : m_core(std::make_shared<Core>()) {
    m_core->clock = clock ? clock : &Clock::current();
    m_core->runCommand = std::move(runCommand);
}

McpToolCatalog::~McpToolCatalog() = default;

bool McpToolCatalog::isFresh(const QString& fingerprint) const {
    if (!m_core->event || m_core->fingerprint != fingerprint) return false;
    // A negative age, as after the clock is set back, counts as stale. Stored at 1,000,000, the
    // entry is fresh at 1,299,999 (age 299,999) and stale at 1,300,000 (age 300,000).
    const qint64 age = m_core->clock->epochMillis() - m_core->storedAtMs;
    return age >= 0 && age < kFreshMs;
}

std::optional<Json> McpToolCatalog::freshTools(const QString& fingerprint) const {
    if (!isFresh(fingerprint)) return std::nullopt;
    // An empty array means a fresh catalog that lists no tools, while nullopt means there is no
    // usable catalog.
    Json tools = Json::array();
    if (const Json* list = jsonread::array(*m_core->event, "tools")) {
        for (const Json& tool : *list) {
            if (tool.is_object()) tools.push_back(tool);
        }
    }
    return tools;
}

void McpToolCatalog::clear() {
    // refreshOnce() compares this number after its waits, so a listing begun before the clear is
    // not stored after it.
    ++m_core->generation;
    m_core->event.reset();
    m_core->fingerprint.clear();
    m_core->storedAtMs = 0;
}

bool McpToolCatalog::refreshing() const { return m_core->inProgress.isValid() && !m_core->inProgress.isDone(); }

const std::optional<Json>& McpToolCatalog::storedEvent() const { return m_core->event; }

// Gives refreshOnce() a value to share, as inProgress is a SharedResult<bool>. The true does not
// tell whether a catalog was stored.
QCoro::Task<bool> McpToolCatalog::refreshed(std::shared_ptr<Core> core,
                                            std::shared_ptr<const RunMcpAccess> configuration,
                                            std::function<bool()> isCurrent) {
    auto refreshing = refreshOnce(std::move(core), std::move(configuration), std::move(isCurrent));
    co_await refreshing;
    co_return true;
}

QCoro::Task<void> McpToolCatalog::refresh(std::shared_ptr<const RunMcpAccess> configuration,
                                          std::function<bool()> isCurrent, bool force) {
    // The local copy keeps the Core alive across the waits below.
    const std::shared_ptr<Core> core = m_core;
    if (!configuration) co_return;
    if (!isCurrent) isCurrent = [configuration] { return configuration->isCurrent(); };
    // Starts over after each wait, because the refresh that ended may have served another
    // fingerprint or stored nothing. With `force` the freshness test is skipped, so a forced call
    // that waited still does its own listing.
    for (;;) {
        if (!force) {
            // The same test as isFresh(), made on the local Core because this object may be gone
            // after a wait.
            const qint64 age = core->clock->epochMillis() - core->storedAtMs;
            if (core->event && core->fingerprint == configuration->fingerprint() && age >= 0 && age < kFreshMs)
                co_return;
        }
        if (core->inProgress.isValid() && !core->inProgress.isDone()) {
            const SharedResult<bool> running = core->inProgress;
            try {
                auto waiting = running.wait();
                co_await waiting;
            } catch (const std::exception&) {
                // Its failure is its caller's; this call tries on its own.
            }
            continue;
        }
        core->inProgress = SharedResult<bool>::start(refreshed(core, configuration, isCurrent));
        // A copy, so that a later refresh replacing inProgress does not change what this call
        // waits for.
        const SharedResult<bool> mine = core->inProgress;
        auto waiting = mine.wait();
        co_await waiting;
        co_return;
    }
}

QCoro::Task<void> McpToolCatalog::refreshOnce(std::shared_ptr<Core> core,
                                              std::shared_ptr<const RunMcpAccess> configuration,
                                              std::function<bool()> isCurrent) {
    if (!isCurrent()) co_return;
    // Generation and fingerprint are taken before the first wait, so they describe the moment the
    // listing began and not the moment it ended.
    const qint64 generation = core->generation;
    const QString fingerprint = configuration->fingerprint();
    auto creating = configuration->createSnapshot();
    std::unique_ptr<RunMcpSnapshot> snapshot = co_await creating;
    auto closeSnapshot = [&snapshot]() -> QCoro::Task<void> {
        if (!snapshot) co_return;
        auto closing = snapshot->close();
        co_await closing;
    };
    if (!isCurrent()) {
        auto closing = closeSnapshot();
        co_await closing;
        co_return;
    }
    Json request = Json::object();
    request["command"] = "mcp_catalog";
    RuntimeCommandOptions options;
    options.environment.set(QStringLiteral("KELTO_MCP_CONFIG_PATH"), snapshot ? snapshot->path() : QString());
    options.timeoutMs = kCommandTimeoutMs;
    auto running = core->runCommand(std::move(request), std::move(options));
    const std::optional<Json> event = co_await running;
    // Closed before the answer is looked at, so the early returns below need no clean-up of their
    // own.
    auto closing = closeSnapshot();
    co_await closing;
    if (!isCurrent() || core->generation != generation) co_return;
    // An unusable answer leaves the earlier entry and its time untouched.
    if (!event || !event->is_object() || jsonread::string(*event, "type") != QLatin1String("mcp_catalog") ||
        jsonread::string(*event, "status") != QLatin1String("ok") || !jsonread::array(*event, "tools"))
        co_return;
    // Redacted before it is stored, so freshTools() and storedEvent() both hand out the masked
    // form.
    core->event = configuration->redactEvent(*event);
    core->fingerprint = fingerprint;
    core->storedAtMs = core->clock->epochMillis();
}

}  // namespace kelto
