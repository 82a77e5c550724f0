#pragma once

// A controller against the agent runtime stand-in, with a folder where the
// stand-in records what it received.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "app/runtime/runtime_session_controller.h"
#include "engine/child_process.h"
#include "engine/http/testing/http_test_client.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

inline QString standinRoot() { return sourceDir() + QStringLiteral("/standins/agent-runtime"); }

// A copy of the stand-in, for tests that change the runtime folder.
inline QString copyStandin(const QString& into) {
    QDir().mkpath(into + QStringLiteral("/runtime"));
    QFile::copy(standinRoot() + QStringLiteral("/runtime/cli.js"), into + QStringLiteral("/runtime/cli.js"));
    return into;
}

struct StandinFixture {
    QTemporaryDir records;
    ScopedEnv env;
    std::unique_ptr<RuntimeSessionController> controller;
    QList<Json> events;

    explicit StandinFixture(bool prewarm = false, const QString& root = standinRoot()) {
        env.set("KELTO_STANDIN_RECORD_DIR", records.path().toUtf8());
        RuntimeSessionOptions options;
        options.bridgeRoot = root;
        options.prewarmEnabled = prewarm;
        controller = std::make_unique<RuntimeSessionController>(std::move(options));
    }
    // Processes the controller killed are reaped by the event loop: let it
    // finish them, so none outlives the test.
    ~StandinFixture() {
        controller.reset();
        spinUntil([] { return childprocess::pendingReaps() == 0; }, 5000);
    }
    StandinFixture(const StandinFixture&) = delete;
    StandinFixture& operator=(const StandinFixture&) = delete;

    RuntimeRunInputs inputs(const QString& prompt, const QString& project = QStringLiteral("p1")) {
        RuntimeRunInputs in;
        in.projectId = project;
        in.prompt = prompt;
        in.model = QStringLiteral("auto");
        in.permissionMode = PermissionMode::ask;
        in.workspaceRoot = records.path();
        in.onEvent = [this](Json event) -> QCoro::Task<void> {
            events.append(event);
            co_return;
        };
        return in;
    }

    QString turn(const QString& prompt) { return await(controller->run(inputs(prompt))); }

    QList<QByteArray> recorded(const QString& name) const {
        QFile file(records.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        // A last line the stand-in is still writing is left for the next look.
        QByteArray text = file.readAll();
        text.truncate(text.lastIndexOf('\n') + 1);
        QList<QByteArray> lines = text.split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    QList<Json> timings() const {
        QList<Json> out;
        for (const Json& e : events)
            if (e.value("type", "") == "request_timing") out.append(e);
        return out;
    }
    bool hasStage(const std::string& stage) const {
        for (const Json& e : timings())
            if (e["stage"] == stage) return true;
        return false;
    }
};

inline std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace kelto::test
