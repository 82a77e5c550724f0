#include "engine/testing/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/child_process.h"
#include "engine/pending_timers.h"
#include "engine/testing/settle_after_tests.h"

namespace kelto::test {

CapturedStderr::CapturedStderr() {
    std::fflush(stderr);
    m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/kelto-stderr-XXXXXX"));
    if (!m_file.open()) return;
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() { restore(); }

QByteArray CapturedStderr::text() {
    restore();
    m_file.seek(0);
    return m_file.readAll();
}

void CapturedStderr::restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() >= timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

void settle() {
    QElapsedTimer elapsed;
    elapsed.start();
    do {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        // Short waits only: a long one is the test's to end.
        if (childprocess::pendingReaps() == 0 && pendingSystemSingleShots(1000) == 0) return;
        spinFor(5);
    } while (elapsed.elapsed() < 3000);
}

struct SettleAfterEachTest : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { settle(); }
};

}  // namespace

void settleAfterEachTest() { ::testing::UnitTest::GetInstance()->listeners().Append(new SettleAfterEachTest); }

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : m_saved) {
        if (value) {
            qputenv(name.c_str(), *value);
        } else {
            qunsetenv(name.c_str());
        }
    }
}

void ScopedEnv::remember(const char* name) {
    if (m_saved.count(name)) return;
    if (qEnvironmentVariableIsSet(name)) {
        m_saved[name] = qgetenv(name);
    } else {
        m_saved[name] = std::nullopt;
    }
}

ScopedEnv& ScopedEnv::set(const char* name, const QByteArray& value) {
    remember(name);
    qputenv(name, value);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const char* name) {
    remember(name);
    qunsetenv(name);
    return *this;
}

TempHome::TempHome() : m_path(QDir(m_dir.path()).canonicalPath()) {
    m_env.set("HOME", QFile::encodeName(m_path))
        .unset("XDG_DATA_HOME")
        .unset("XDG_CONFIG_HOME")
        .unset("XDG_CACHE_HOME");
}

ScopedManualClock::ScopedManualClock(qint64 epochMicros) : m_clock(epochMicros) { Clock::setCurrent(&m_clock); }
ScopedManualClock::~ScopedManualClock() { Clock::setCurrent(nullptr); }

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QString sourceDir() {
    const QString dir = qEnvironmentVariable("KELTO_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(KELTO_TEST_SOURCE_DIR) : dir;
}

// Test programs live in <build>/bin.
QString binaryDir() {
    const QString dir = qEnvironmentVariable("KELTO_BINARY_DIR");
    return dir.isEmpty() ? QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")) : dir;
}

QString artifactDir(const QString& name) {
    QString base = binaryDir();
    if (base.isEmpty()) base = QDir::tempPath();
    QString dir = base + QStringLiteral("/test-artifacts/") + name;
    QDir().mkpath(dir);
    return dir;
}

}  // namespace kelto::test
