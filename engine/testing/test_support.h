#pragma once

// Shared helpers of our tests.

#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "engine/clock.h"
#include "engine/outcome.h"

namespace kelto::test {

// Runs a task to completion on a nested event loop and gives its result,
// rethrowing what it threw (QCoro's own waitFor never returns on a throw).
template <typename T>
T await(QCoro::Task<T>&& task) {
    std::optional<Outcome<T>> outcome;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        auto waiting = awaitOutcome(std::move(t));
        outcome.emplace(co_await waiting);
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!outcome) loop.exec();
    return outcome->take();
}

// Runs the event loop until `done()` holds or `timeoutMs` of real time pass;
// true when `done()` held.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the event loop for `ms` of real time.
void spinFor(int ms);

// Sets environment variables for the test's lifetime and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv& set(const char* name, const QByteArray& value);
    ScopedEnv& unset(const char* name);

private:
    std::map<std::string, std::optional<QByteArray>> m_saved;
    void remember(const char* name);
};

// A throwaway HOME with the XDG variables pointing nowhere else.
class TempHome {
public:
    TempHome();
    const QString& path() const { return m_path; }
    QString file(const QString& relative) const { return m_path + QLatin1Char('/') + relative; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    ScopedEnv m_env;
};

// Installs a ManualClock as Clock::current() for the test's lifetime.
class ScopedManualClock {
public:
    explicit ScopedManualClock(qint64 epochMicros = 1'700'000'000'000'000);
    ~ScopedManualClock();
    ManualClock& operator*() { return m_clock; }
    ManualClock* operator->() { return &m_clock; }

private:
    ManualClock m_clock;
};

// Catches everything written to this process's standard error in a file
// while it lives (or until text() is read).
class CapturedStderr {
public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    QByteArray text();

private:
    void restore();
    QTemporaryFile m_file;
    int m_saved = -1;
};

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// The source tree and build tree, as CTest hands them to every test.
QString sourceDir();
QString binaryDir();
// A folder under the build tree for pictures the tests render.
QString artifactDir(const QString& name);

}  // namespace kelto::test
