#include "tools/tests/tool_test_support.h"

#include <gtest/gtest.h>

#include "tools/kelto_tool_json.h"

namespace kelto::test {

QString program(const QString& name) { return binaryDir() + QStringLiteral("/bin/") + name; }

LogindStandin::LogindStandin() {
    m_bus = std::make_unique<Child>(
        QStringLiteral("dbus-daemon"),
        QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // Returning here leaves m_logind null, and send() dereferences it without a check.
    if (!m_bus->waitForLines(1)) return;
    m_address = m_bus->output().trimmed();
    m_env.set("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    ChildOptions options;
    options.keepInputOpen = true;
    m_logind = std::make_unique<Child>(program(QStringLiteral("kelto-logind-standin")), QStringList{}, options);
    m_started = m_logind->waitForLines(1) && m_logind->output().startsWith("ready");
}

LogindStandin::~LogindStandin() {
    if (m_logind) m_logind->closeInput();
    m_logind.reset();
    m_bus.reset();
}

void LogindStandin::send(const QByteArray& line) {
    m_logind->write(line + '\n');
    ++m_answers;
    ASSERT_TRUE(m_logind->waitForLines(m_answers)) << line.constData();
    // After the first send m_answers is 2, so the answer is at index 1, behind "ready".
    ASSERT_TRUE(m_logind->output().split('\n').value(m_answers - 1).startsWith("ok ")) << line.constData();
}

PrivateDisplay::PrivateDisplay() {
    // With -displayfd 1 the server picks a free display number and writes it to stdout: "7"
    // becomes ":7".
    m_server = std::make_unique<Child>(
        QStringLiteral("Xvfb"), QStringList{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (m_server->waitForLines(1, 20000))
        m_name = QStringLiteral(":") + QString::fromUtf8(m_server->output().trimmed());
}

QProcessEnvironment PrivateDisplay::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QList<Json> jsonLines(const QByteArray& out) {
    QList<Json> lines;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        try {
            lines << parseJson(line);
        } catch (const JsonFormatError&) {
            // A bad line is kept as a string, so later lines keep their positions and the text
            // shows up in a failed comparison.
            lines << Json("not json: " + line.toStdString());
        }
    }
    return lines;
}

bool linesAreSortedCompact(const QByteArray& out) {
    if (!out.isEmpty() && !out.endsWith('\n')) return false;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        try {
            // Comparing bytes after a round trip catches stray spaces and unsorted keys alike.
            if (tooljson::encode(parseJson(line)) != line) return false;
        } catch (const JsonFormatError&) {
            return false;
        }
    }
    return true;
}

}  // namespace kelto::test
