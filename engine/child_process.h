#pragma once

// What every child process of ours shares: it leads a process group of its
// own and dies with us, a death by signal reads as the negative signal
// number, and a child we give up on is killed and reaped later by Qt, never
// waited for on the interface thread.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelto::childprocess {

// Before `process` starts: the child leads a new process group (so the whole
// group can be killed) and gets SIGKILL when this process dies.
void leadOwnGroup(QProcess& process);

// The exit code; a death by signal is the negative signal number (SIGKILL's
// when the signal is unknown).
[[nodiscard]] int exitCodeOf(const QProcess& process);

// SIGKILL to the child's process group, then to the child itself.
void killGroup(QProcess& process);

// Nothing more of the standard output is kept: Qt discards what still
// arrives on a closed read channel.
void stopReading(QProcess& process);

// Hands each line of the child's standard output to `onLine` as it arrives
// (cut at "\n", one trailing "\r" dropped; a last line without "\n" when the
// child exits). A line longer than `maxLineBytes` stops the reading and calls
// `onTooLarge` once. Neither call-back may delete `process`.
void readLines(QProcess& process, qsizetype maxLineBytes, std::function<void(const QByteArray&)> onLine,
               std::function<void()> onTooLarge = nullptr);

enum class KillScope { Process, Group };

// Kills `process` (or its group) and deletes it once it has exited; one that
// has exited already is deleted on the next event-loop turn.
void killAndReapLater(std::unique_ptr<QProcess> process, KillScope scope = KillScope::Process);
// Lets `process` run on and deletes it once it has exited (one that has
// exited already, on the next event-loop turn).
void reapLater(std::unique_ptr<QProcess> process);
// Starts `program` detached: a session of its own, its standard streams on
// the null device, exactly `environment`, our working folder. Unlike
// QProcess::startDetached it copies nothing of ours: the child shares our
// memory until it runs the program, where a fork copies the page tables
// (holding up every other thread meanwhile) and leaves each page we write
// next to fault once. A thread of its own reaps it when it ends. False
// when it could not be started.
bool spawnDetached(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

// Processes handed to killAndReapLater or reapLater and not yet deleted (so a test can let
// the event loop finish them before it ends).
int pendingReaps();

}  // namespace kelto::childprocess
