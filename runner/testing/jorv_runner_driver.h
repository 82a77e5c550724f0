#pragma once

// Test equipment: a runner program started on two pipes with a given
// environment. Writes raw bytes or messages to its standard input, reads its
// lines and its exit.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

#include "engine/json.h"

namespace kelto::test {

class JorvRunnerDriver {
public:
    JorvRunnerDriver(const QString& program, const QProcessEnvironment& environment);
    ~JorvRunnerDriver();

    bool started() const;
    qint64 pid() const;

    void writeRaw(const QByteArray& bytes);
    void send(const Json& message);
    void closeInput();

    // The next line without its line feed, or nothing by the time-out or
    // once the output has ended.
    std::optional<QByteArray> readLine(int timeoutMs = 10000);
    std::optional<Json> readMessage(int timeoutMs = 10000);
    // The next message of that "type"; the ones passed over are dropped.
    std::optional<Json> readMessageOfType(const std::string& type, int timeoutMs = 10000);
    // The exit status of a normal exit, or nothing (a crash, a signal, the
    // time-out).
    std::optional<int> waitForExit(int timeoutMs = 10000);
    QByteArray errorOutput();

    // A program of the build tree (bin/).
    static QString program(const QString& name);
    // What a runner needs: HOME, PATH and TMPDIR as the main program gives
    // them, plus the display's DISPLAY, XAUTHORITY and XDG_RUNTIME_DIR, and
    // QTWEBENGINE_DISABLE_SANDBOX when the test has it.
    static QProcessEnvironment environment(const QString& home, const QString& display);

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QByteArray m_errors;
    bool m_started = false;
};

}  // namespace kelto::test

namespace kelto::test {

// An X server of the test's own (Xvfb, 1440 × 900 like the suite's), so no
// other test's windows take the keyboard or cover the runner's.
class JorvTestDisplay {
public:
    JorvTestDisplay();
    ~JorvTestDisplay();
    bool started() const { return !m_name.isEmpty(); }
    const QString& name() const { return m_name; }
    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QByteArray> xdotool(const QStringList& arguments) const;

private:
    std::unique_ptr<QProcess> m_server;
    QString m_name;
};

}  // namespace kelto::test
