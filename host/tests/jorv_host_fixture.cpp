/*
 * Gives the host tests a disposable installation layout, calls that may stay pending, and a
 * stand-alone interface end for a channel. A LaterAnswer starts a coroutine that waits for the
 * host and puts the value or error into a shared slot, and get() spins the event loop until that
 * slot is filled. The recorder works in the other direction, noting what the host sends before it
 * answers.
 */
#include "host/tests/jorv_host_fixture.h"

#include <QDir>
#include <QFile>

#include "engine/testing/test_support.h"
#include "host/kelto_platform_host.h"

namespace kelto::test {

namespace {

// The parameters are taken by value so that they live in the coroutine's frame. Sharing the slot
// lets an answer arrive after its LaterAnswer is gone without writing to freed memory.
QCoro::Task<void> collect(QCoro::Task<Json> task, std::shared_ptr<std::optional<ChannelAnswer>> slot) {
    ChannelAnswer answer;
    try {
        answer.value = co_await task;
    } catch (const ChannelError& e) {
        answer.code = e.code();
        answer.message = e.message();
        answer.details = e.details();
    } catch (const MethodNotImplemented&) {
        answer.notImplemented = true;
    }
    // Filled only once the outcome is complete, so done() never shows a half-written answer.
    slot->emplace(std::move(answer));
}

}  // namespace

JorvFolders::JorvFolders() {
    m_folders.resources = path(QStringLiteral("Resources"));
    m_folders.frameworks = path(QStringLiteral("lib"));
    m_folders.applicationSupport = path(QStringLiteral("Application Support"));
    m_folders.bundleIdentifier = QStringLiteral("test.kelto.host");
    // The frameworks folder is left out on purpose of this step; it exists only after
    // addFrameworks().
    QDir().mkpath(m_folders.resources + QStringLiteral("/KeltoRuntime/bin"));
    QDir().mkpath(m_folders.applicationSupport);
}

void JorvFolders::addRunner(const QString& name, const QString& program) {
    QFile::link(binaryDir() + QStringLiteral("/bin/") + program,
                m_folders.resources + QStringLiteral("/KeltoRuntime/bin/") + name);
}

void JorvFolders::writeRunner(const QString& name, const QByteArray& bytes) {
    const QString file = m_folders.resources + QStringLiteral("/KeltoRuntime/bin/") + name;
    // Removing first keeps a link made by addRunner() from being written through to the build's
    // own program.
    QFile::remove(file);
    writeFile(file, bytes);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void JorvFolders::addFrameworks() {
    QDir().mkpath(m_folders.frameworks);
    writeFile(m_folders.frameworks + QStringLiteral("/libApp.so"), "app");
    writeFile(m_folders.frameworks + QStringLiteral("/libKeltoEngine.so"), "engine");
}

LaterAnswer::LaterAnswer(Messenger& messenger, const QString& channel, const QString& method, const Json& arguments)
    : m_answer(std::make_shared<std::optional<ChannelAnswer>>()) {
    // The returned task is dropped: the coroutine has already started and carries on by itself,
    // reporting through the slot.
    collect(messenger.send(ChannelSide::Interface, channel, method, arguments), m_answer);
}

const ChannelAnswer& LaterAnswer::get() {
    spinUntil([this] { return done(); }, 20000);
    // After a timeout the slot gets an error code of the tests' own, so the caller's comparison
    // fails instead of an empty optional being read.
    if (!done()) {
        ChannelAnswer none;
        none.code = QStringLiteral("test_no_answer");
        m_answer->emplace(none);
    }
    return **m_answer;
}

InterfaceRecorder::InterfaceRecorder(Messenger& messenger, const QString& channel) {
    // The handler captures this, so the recorder must stay alive and at its address while calls
    // can arrive.
    MethodChannel(channel, &messenger, ChannelSide::Interface)
        .setMethodCallHandler([this](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
            calls.push_back({method, arguments});
            if (answer) {
                auto answering = answer(method, arguments);
                Json value = co_await answering;
                co_return value;
            }
            co_return Json(nullptr);
        });
}

std::vector<InterfaceRecorder::Call> InterfaceRecorder::of(const QString& method) const {
    std::vector<Call> found;
    for (const Call& call : calls) {
        if (call.method == method) found.push_back(call);
    }
    return found;
}

bool prepareAsKeltoMain() {
    KeltoPlatformHost::prepareProcess();
    // Set after prepareProcess() so that this choice wins, and through the environment because Qt
    // reads it when the application object is constructed.
    if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

}  // namespace kelto::test
