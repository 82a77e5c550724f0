#include "runner/jorv_app_runner_main.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include "runner/jorv_app_identity.h"
#include "runner/jorv_app_runner.h"

namespace kelto {

std::optional<JorvAppRunnerMain::Descriptors> JorvAppRunnerMain::takeStandardStreams() {
    Descriptors kept;
    kept.output = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (kept.output < 0) return std::nullopt;
    if (::dup2(2, 1) < 0) {
        ::close(kept.output);
        return std::nullopt;
    }
    kept.input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (kept.input < 0) {
        // Without an input the pipe ends at once and so does the runner.
        kept.input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        if (null != 0) {
            ::dup2(null, 0);
            ::close(null);
        }
    } else {
        ::close(0);
    }
    return kept;
}

int JorvAppRunnerMain::main(int argc, char** argv, JorvAppVariant variant, JorvGuestViewFactory factory) {
    const auto streams = takeStandardStreams();
    if (!streams) return 0;

    QApplication app(argc, argv);
    // The runner ends itself when its window closes, after reporting it.
    QApplication::setQuitOnLastWindowClosed(false);

    JorvAppRunner::Options options;
    options.variant = variant;
    options.guestFactory = std::move(factory);
    options.bundleId = jorvappidentity::bundleIdentifier(QCoreApplication::applicationDirPath());
    JorvAppRunner runner(streams->input, streams->output, std::move(options));
    runner.launch();
    app.exec();
    // The "close" reply and "closed" may still be queued: give them a second.
    runner.applicationWillTerminate(1000);
    return 0;
}

}  // namespace kelto
