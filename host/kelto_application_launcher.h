#pragma once
// Opening a packaged application as a new instance, and the running
// application it gives. The system's form starts the bundle's executable
// ("Contents/MacOS/<CFBundleExecutable>") as a child process of ours, so
// whether it has ended is known exactly and a quit request can never reach a
// process that reused its id.

#include <QString>

#include <functional>
#include <memory>

namespace kelto {

class KeltoRunningApplication {
public:
    virtual ~KeltoRunningApplication();
    virtual qint64 processIdentifier() const = 0;
    virtual bool isTerminated() const = 0;
    // A normal quit request (not a forced one); false when it could not be sent.
    virtual bool terminate() = 0;
};

class KeltoApplicationLauncher {
public:
    struct Launch {
        std::shared_ptr<KeltoRunningApplication> application;
        // Empty unless the open failed.
        QString error;
    };

    virtual ~KeltoApplicationLauncher();
    // Opens the bundle at `bundle`, never activating it or reusing a running
    // copy; `done` runs once, on a later turn of the calling thread.
    virtual void open(const QString& bundle, std::function<void(Launch)> done) = 0;

    // Child processes of this one; an application it opened ends with this
    // process at the latest.
    static std::shared_ptr<KeltoApplicationLauncher> system();
};

}  // namespace kelto
