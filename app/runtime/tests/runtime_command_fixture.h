#pragma once

// The controller on the agent runtime stand-in under a manual clock, for the
// one-shot commands, the runtime information and the MCP probe.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <signal.h>

#include <exception>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/testing/runtime_standin.h"
#include "engine/child_process.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

// The controller on the stand-in under a manual clock: time-outs and the
// stop rounds only move when the test steps the clock.
struct CommandFixture {
    ScopedManualClock clock;
    QTemporaryDir records;
    ScopedEnv env;
    std::unique_ptr<RuntimeSessionController> controller;

    explicit CommandFixture(bool prewarm = false) {
        env.set("KELTO_STANDIN_RECORD_DIR", records.path().toUtf8());
        RuntimeSessionOptions options;
        options.bridgeRoot = standinRoot();
        options.prewarmEnabled = prewarm;
        options.clock = &*clock;
        controller = std::make_unique<RuntimeSessionController>(std::move(options));
    }
    ~CommandFixture() {
        // The stop rounds the controller starts as it goes wait on this
        // clock: step it until they and their children are done.
        controller.reset();
        spinUntil(
            [this] {
                clock->advanceToNext();
                return clock->pendingTimers() == 0 && childprocess::pendingReaps() == 0;
            },
            5000);
    }
    CommandFixture(const CommandFixture&) = delete;
    CommandFixture& operator=(const CommandFixture&) = delete;

    // Runs the task, stepping the clock by `stepMs` while it waits.
    template <typename T>
    T drive(QCoro::Task<T> task, qint64 stepMs = 0) {
        std::optional<T> result;
        std::exception_ptr error;
        auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
            try {
                result.emplace(co_await std::move(t));
            } catch (...) {
                error = std::current_exception();
            }
        };
        auto running = runner(std::move(task));
        const bool finished = spinUntil(
            [&] {
                if (stepMs > 0) clock->advance(stepMs);
                return result.has_value() || error;
            },
            30000);
        EXPECT_TRUE(finished);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }

    QByteArray lastRequest() const {
        QList<QByteArray> lines = readFile(records.filePath(QStringLiteral("request.jsonl"))).split('\n');
        lines.removeAll(QByteArray());
        return lines.isEmpty() ? QByteArray() : lines.last();
    }

    int startedCount() const { return int(QDir(records.path()).entryList({QStringLiteral("started-*")}).size()); }

    QList<qint64> descendants() const {
        QList<qint64> pids;
        for (const QByteArray& line : readFile(records.filePath(QStringLiteral("descendants.jsonl"))).split('\n'))
            if (!line.trimmed().isEmpty()) pids << jsonread::integer(parseJson(line), "pid", 0);
        return pids;
    }
};

inline bool processAlive(qint64 pid) {
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
    // A zombie counts as gone.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

inline RuntimeAccountAccess account() {
    return {QStringLiteral("token-1"), QStringLiteral("key-1"), QStringLiteral("https://account.example")};
}

}  // namespace kelto::test
