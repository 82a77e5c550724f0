#pragma once

// Real processes the tools' tests run beside them: a private bus with the
// login-manager stand-in on it, and the tools themselves.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "engine/http/testing/http_test_client.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

// A program of the build tree (bin/).
QString program(const QString& name);

// A dbus-daemon of its own with the logind stand-in on it; while it lives,
// DBUS_SYSTEM_BUS_ADDRESS names it, so every child started meanwhile finds it.
class LogindStandin {
public:
    LogindStandin();
    ~LogindStandin();
    bool started() const { return m_started; }
    // Sends one line ("locked true", "no-session") and waits for its answer.
    void send(const QByteArray& line);
    const QByteArray& address() const { return m_address; }

private:
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_logind;
    ScopedEnv m_env;
    QByteArray m_address;
    int m_answers = 1;
    bool m_started = false;
};

// An X server of its own (Xvfb, 1024×768), so that no other test's windows
// cover or composite the ones a test reads.
class PrivateDisplay {
public:
    PrivateDisplay();
    bool started() const { return !m_name.isEmpty(); }
    // ":<n>".
    const QString& name() const { return m_name; }
    // The test's environment with DISPLAY set to this server and Qt on xcb.
    QProcessEnvironment environment() const;

private:
    std::unique_ptr<Child> m_server;
    QString m_name;
};

// The lines a tool wrote, each parsed.
QList<Json> jsonLines(const QByteArray& out);
// Whether every line is exactly its compact, sorted form.
bool linesAreSortedCompact(const QByteArray& out);

}  // namespace kelto::test
