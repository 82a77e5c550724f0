#pragma once

// One-shot runtime commands: a fresh runtime process per question, one
// request line, standard input closed, the last output line the answer.
// Never fails: every failure, time-out or cancellation gives nothing, and
// the process tree is gone before the answer.

#include <QCoroTask>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/runtime/run_environment.h"
#include "app/runtime/runtime_bridge_discovery.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

struct RuntimeRunState;

struct RuntimeCommandOptions {
    RunEnvironment environment;
    bool localOnly = false;  // keep only the local allow-list
    qint64 timeoutMs = 15'000;
    std::optional<QString> acceptedErrorType;
    bool audioRequest = false;  // cancelled when the audio generation moves
};

inline constexpr qint64 kRuntimeCommandOutputLimit = 4'194'304;

// What the runner needs of its owner.
struct RuntimeCommandHost {
    Clock* clock = nullptr;
    QString runtimeFolder;
    std::function<bool()> disposed;
    std::function<QCoro::Task<std::optional<RuntimeBridgeInvocation>>()> resolve;
    std::function<QCoro::Task<std::unique_ptr<QProcess>>(RuntimeBridgeInvocation, QProcessEnvironment)> start;
    // Starts terminating the state's tree (no abort line); completion is
    // state->terminated.
    std::function<void(const std::shared_ptr<RuntimeRunState>&)> terminate;
};

class RuntimeCommandRunner {
public:
    explicit RuntimeCommandRunner(RuntimeCommandHost host);
    ~RuntimeCommandRunner();

    QCoro::Task<std::optional<Json>> run(Json request, RuntimeCommandOptions options = {});

    // Kills every running command's process group and ends its wait with
    // nothing; a command started later gives nothing. The destructor does it.
    void dispose();
    // Raises the audio generation and terminates every transcription.
    void cancelAudio();
    // Every command process still alive.
    QList<std::shared_ptr<RuntimeRunState>> states() const;

    // The command's environment from the application's, the invocation's
    // base variables and the command's own.
    static QProcessEnvironment environmentFor(const QProcessEnvironment& inherited,
                                              const RuntimeBridgeInvocation& invocation,
                                              const RuntimeCommandOptions& options, const QString& runtimeFolder);
    static const QStringList& localAllowList();

private:
    struct Core;
    static QCoro::Task<std::optional<Json>> runOn(std::shared_ptr<Core> core, Json request,
                                                  RuntimeCommandOptions options);
    std::shared_ptr<Core> m_core;
};

}  // namespace kelto
