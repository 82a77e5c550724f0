#pragma once

// Starting outside programs goes through one replaceable launcher, so tests
// can see what would have been started without starting it. Arguments are a
// list, never a shell string.

#include <QString>
#include <QStringList>

namespace kelto {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher();
    // Starts `program` detached from us (no standard streams, not awaited).
    // False when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;

    static ProcessLauncher& current();
    // Tests only: nullptr restores the system launcher.
    static void setCurrent(ProcessLauncher* launcher);
};

class SystemProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override;
};

}  // namespace kelto
