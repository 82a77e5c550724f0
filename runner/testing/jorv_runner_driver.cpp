/*
 * Lets a test run a program as a child process and talk to it in JSON, one message per line.
 * send() writes to its input; the read methods build on readLine(), which cuts complete lines from
 * m_buffer, while error output gathers separately in m_errors. Reads and waits block with time
 * limits and report failure as an empty optional. The second type runs a virtual X server and
 * sends xdotool input to it.
 */
#include "runner/testing/jorv_runner_driver.h"

#include <QDeadlineTimer>
#include <QDir>

#include "engine/testing/test_support.h"

namespace kelto::test {

// Waits up to ten seconds for the start. A failure does not throw and shows only in started(), so
// check that first.
JorvRunnerDriver::JorvRunnerDriver(const QString& program, const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessEnvironment(environment);
    // Error output must stay out of standard output, where it would break up the message lines.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(program, {});
    m_started = m_process->waitForStarted(10000);
}

// Kills without asking the program to end; a test that wants its exit code calls waitForExit()
// first.
JorvRunnerDriver::~JorvRunnerDriver() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool JorvRunnerDriver::started() const { return m_started; }

qint64 JorvRunnerDriver::pid() const { return m_process->processId(); }

void JorvRunnerDriver::writeRaw(const QByteArray& bytes) {
    m_process->write(bytes);
    // Large writes leave while we wait; keep them flowing.
    while (m_process->bytesToWrite() > 0 && m_process->state() == QProcess::Running) {
        // Gives up quietly if a wait brings no progress, so the caller does not learn that bytes
        // are left over.
        if (!m_process->waitForBytesWritten(10000)) break;
    }
}

void JorvRunnerDriver::send(const Json& message) { writeRaw(dumpJsonBytes(message) + '\n'); }

void JorvRunnerDriver::closeInput() { m_process->closeWriteChannel(); }

std::optional<QByteArray> JorvRunnerDriver::readLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines come first, before any waiting: with "a\nb" in the buffer this returns
        // "a" and keeps "b" for the rest of its line.
        const qsizetype feed = m_buffer.indexOf('\n');
        if (feed >= 0) {
            QByteArray line = m_buffer.left(feed);
            m_buffer.remove(0, feed + 1);
            return line;
        }
        m_buffer += m_process->readAllStandardOutput();
        if (m_buffer.contains('\n')) continue;
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            // Reads once more because output may have arrived between the last read and the exit
            // or expiry. A last piece without a line feed is not returned.
            m_buffer += m_process->readAllStandardOutput();
            if (m_buffer.contains('\n')) continue;
            return std::nullopt;
        }
        // Waits in slices of at most 200 ms, so error output is collected regularly even while no
        // line arrives.
        m_process->waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 200))));
        m_errors += m_process->readAllStandardError();
    }
}

std::optional<Json> JorvRunnerDriver::readMessage(int timeoutMs) {
    const auto line = readLine(timeoutMs);
    if (!line) return std::nullopt;
    try {
        return parseJson(*line);
    } catch (const JsonFormatError&) {
        // A line that is not JSON comes back as a text value, so the test can see it instead of a
        // seeming time-out.
        return Json("not json: " + line->toStdString());
    }
}

// Messages of other types are read and discarded, so wait for types in the order they arrive.
std::optional<Json> JorvRunnerDriver::readMessageOfType(const std::string& type, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // One deadline covers the whole search. The minimum of 1 ms still lets lines already
        // buffered be looked at after it has passed.
        auto message = readMessage(int(std::max<qint64>(1, deadline.remainingTime())));
        if (!message) return std::nullopt;
        if (message->is_object() && message->value("type", "") == type) return message;
    }
}

std::optional<int> JorvRunnerDriver::waitForExit(int timeoutMs) {
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs)) return std::nullopt;
    m_errors += m_process->readAllStandardError();
    // A crash gives nothing, just like a time-out.
    if (m_process->exitStatus() != QProcess::NormalExit) return std::nullopt;
    return m_process->exitCode();
}

QByteArray JorvRunnerDriver::errorOutput() {
    m_errors += m_process->readAllStandardError();
    return m_errors;
}

QString JorvRunnerDriver::program(const QString& name) { return binaryDir() + QStringLiteral("/bin/") + name; }

QProcessEnvironment JorvRunnerDriver::environment(const QString& home, const QString& display) {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Starts empty instead of copying the test's own environment, so the child sees just the
    // variables set here.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    environment.insert(QStringLiteral("DISPLAY"), display);
    // The web engine refuses to run as root with its sandbox.
    for (const char* name : {"XAUTHORITY", "XDG_RUNTIME_DIR", "QTWEBENGINE_DISABLE_SANDBOX"}) {
        const QString value = system.value(QString::fromLatin1(name));
        if (!value.isEmpty()) environment.insert(QString::fromLatin1(name), value);
    }
    return environment;
}

}  // namespace kelto::test

namespace kelto::test {

// With "-displayfd 1" Xvfb picks a free display and writes its number to standard output once it
// is ready. "99" and a line feed become ":99". If the server fails or takes over 20 seconds,
// m_name is left unset.
JorvTestDisplay::JorvTestDisplay() : m_server(std::make_unique<QProcess>()) {
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server->waitForStarted(10000)) return;
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!out.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(200);
        out += m_server->readAllStandardOutput();
    }
    if (out.contains('\n')) m_name = QStringLiteral(":") + QString::fromUtf8(out.trimmed());
}

JorvTestDisplay::~JorvTestDisplay() {
    if (m_server->state() != QProcess::NotRunning) {
        // Asks first, so the server can remove its lock and socket files, and kills it only after
        // five seconds.
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) m_server->kill();
        m_server->waitForFinished(2000);
    }
}

// Keeps the test's environment and changes just DISPLAY. A missing tool, a time-out, a crash and a
// non-zero exit code all give nothing.
std::optional<QByteArray> JorvTestDisplay::xdotool(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

}  // namespace kelto::test
