/*
 * Starts a bundle's executable as a child process and hands back an object to watch it and ask it
 * to quit. Opening reads the executable's name from the property list, starts a QProcess and waits
 * for its started or failure signal, whichever comes first. Ownership of the process passes from
 * the launcher's shared holder to the running application, and from there, if the child still runs
 * at destruction, to the process's own finished signal.
 */
#include "host/kelto_application_launcher.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>

#include "engine/child_process.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/process_tree.h"
#include "tools/kelto_property_list.h"

namespace kelto {

KeltoRunningApplication::~KeltoRunningApplication() = default;
KeltoApplicationLauncher::~KeltoApplicationLauncher() = default;

namespace {

class ChildApplication final : public KeltoRunningApplication {
public:
    // m_process is declared first, so it is set before m_pid reads the id from it.
    explicit ChildApplication(std::unique_ptr<QProcess> process)
        : m_process(std::move(process)), m_pid(m_process->processId()), m_handle(ProcessTree::create()) {
        m_handle->add(m_pid);
    }
    ~ChildApplication() override {
        // Forgotten, not stopped: it quits by itself (or with us); Qt reaps it.
        if (m_process->state() == QProcess::NotRunning) return;
        // Destroying a running QProcess would kill the child, so it is released and deletes itself
        // once the child finishes.
        QProcess* process = m_process.release();
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }

    qint64 processIdentifier() const override { return m_pid; }
    bool isTerminated() const override { return m_process->state() == QProcess::NotRunning; }
    bool terminate() override {
        if (isTerminated()) return true;
        // Ended already (a zombie until Qt reaps it), or no handle to reach it by.
        if (m_handle->survivors().isEmpty()) return !proctree::isRunning(m_pid);
        // Through the process handle: never a process that reused the id.
        m_handle->signalAll(SIGTERM);
        return true;
    }

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid;
    std::unique_ptr<ProcessTree> m_handle;
};

class ChildLauncher final : public KeltoApplicationLauncher {
public:
    void open(const QString& bundle, std::function<void(Launch)> done) override {
        QString executable;
        try {
            const Json info = propertylist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
            const auto name = info.is_object() ? info.find("CFBundleExecutable") : info.end();
            if (name != info.end() && name->is_string())
                executable = jsonToQString(name->get_ref<const std::string&>());
        } catch (const Failure& failure) {
            later(std::move(done), {nullptr, failure.message()});
            return;
        }
        // The name is appended to the Contents/MacOS path; a slash or ".." could lead out of that
        // folder.
        if (executable.isEmpty() || executable.contains(QLatin1Char('/')) || executable == QLatin1String("..")) {
            later(std::move(done), {nullptr, QStringLiteral("no executable")});
            return;
        }
        auto process = std::make_unique<QProcess>();
        process->setProgram(bundle + QStringLiteral("/Contents/MacOS/") + executable);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        childprocess::leadOwnGroup(*process);
        QProcess* raw = process.get();
        // Both handlers share the callback; the first to use it leaves it empty, so the other one
        // returns early.
        auto answer = std::make_shared<std::function<void(Launch)>>(std::move(done));
        // The handlers sit on the process and hold its owner, which keeps it alive until one of
        // them moves or releases it.
        auto owned = std::make_shared<std::unique_ptr<QProcess>>(std::move(process));
        QObject::connect(raw, &QProcess::started, raw, [answer, owned] {
            if (!*answer) return;
            auto application = std::make_shared<ChildApplication>(std::move(*owned));
            std::exchange(*answer, nullptr)({std::move(application), {}});
        });
        QObject::connect(raw, &QProcess::errorOccurred, raw, [answer, owned, raw](QProcess::ProcessError error) {
            // Errors after a successful start, such as a crash, are not a failed open.
            if (error != QProcess::FailedToStart || !*answer) return;
            const QString text = raw->errorString();
            std::exchange(*answer, nullptr)({nullptr, text});
            // The process is still emitting this signal, so it is deleted later; release() stops
            // the holder from deleting it again.
            raw->deleteLater();
            (void)owned->release();
        });
        raw->start();
    }

private:
    static void later(std::function<void(Launch)> done, Launch launch) {
        // The zero timer lets open() return before the callback runs.
        QTimer::singleShot(0, [done = std::move(done), launch = std::move(launch)] { done(launch); });
    }
};

}  // namespace

std::shared_ptr<KeltoApplicationLauncher> KeltoApplicationLauncher::system() {
    return std::make_shared<ChildLauncher>();
}

}  // namespace kelto
