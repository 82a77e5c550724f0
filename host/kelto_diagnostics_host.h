#pragma once
// The main program's diagnostic session: a session file for each run, marked
// clean when the program quits normally; the watcher script started under
// the bundled Node.js; and interface errors from "kelto/diagnostics" turned
// into pending event files, redacted, coalesced and rate-limited. All file
// work runs on one serial queue.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "engine/json.h"
#include "engine/serial_queue.h"

namespace kelto {

class Clock;
class Messenger;

class KeltoDiagnosticsHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/diagnostics";
    static constexpr int kMessageLimit = 2000;
    static constexpr int kStackLimit = 14000;
    // The part of the stack that tells two errors apart.
    static constexpr int kKeyStackLimit = 1000;
    static constexpr qint64 kWindowMicros = 60'000'000;
    static constexpr int kCapturesPerWindow = 30;

    struct Options {
        // The diagnostics folder; none when there is no Application Support
        // folder (then nothing is written).
        std::optional<QString> folder;
        // The bundle's resource folder, which holds "KeltoRuntime"; empty: none.
        QString resources;
        // The build text of the session file and events.
        QString build;
        // The watcher's HOME and TMPDIR.
        QString home;
        QString temporary;
        // Null: Clock::current() at each use.
        Clock* clock = nullptr;
    };

    // The folders of this process: appDataEntry("diagnostics"),
    // "<bin>/../Resources", the build id, the home and temporary folders.
    static Options defaultOptions();
    // The process's one host, made on first use and never released.
    static KeltoDiagnosticsHost& shared();

    explicit KeltoDiagnosticsHost(Options options, QObject* parent = nullptr);
    ~KeltoDiagnosticsHost() override;

    // The session id: an upper-case UUID.
    const QString& session() const;
    // Writes the session file and starts the watcher, once, on the queue;
    // does nothing when the runtime or its script is missing. The clean mark
    // follows the application's quit.
    void start();
    // Whether the watcher was started (its launch may still be queued).
    bool started() const;
    // Creates "kelto/diagnostics" on `messenger`, holding this host weakly.
    void registerChannel(Messenger* messenger);
    // Sets "clean": true in the session file, when the watcher was started,
    // and returns once that is on disk (or failed: failures are ignored).
    void markCleanAndWait();

    // The stored form of a message or stack: the whole text redacted, then
    // cut to `limit` user-perceived characters; a value that is not a
    // string is the empty text.
    [[nodiscard]] static QString redact(const Json& value, int limit);

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_startRequested = false;
    // Declared last: destroyed first, after its tasks have run.
    SerialQueue m_queue;
};

}  // namespace kelto
