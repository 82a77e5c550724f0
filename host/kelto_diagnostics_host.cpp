/*
 * Saves error reports as private JSON files, with secrets and home folder names removed, and
 * starts a detached node process that watches this run. Each started run has a session file; a
 * quit or a "cleanExit" call sets "clean" in it, so a run that ended otherwise stays unmarked. The
 * start, the captures and the mark run as jobs on one queue and share a State, which the jobs own
 * jointly with the host. The channel handler checks the call and takes its time before queueing,
 * then turns the job's verdict into a reply or an error.
 */
#include "host/kelto_diagnostics_host.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>

#include "app/accounts/storage_paths.h"
#include "app/ui/build_info.h"
#include "engine/atomic_write.h"
#include "engine/child_process.h"
#include "engine/clock.h"
#include "engine/diagnostics.h"
#include "engine/failure.h"
#include "engine/method_channel.h"
#include "engine/text.h"

#ifndef KELTO_MAKER_API_KEY_PREFIX
#define KELTO_MAKER_API_KEY_PREFIX "zmt_ak_"
#endif
#ifndef KELTO_PROVIDER_SECRET_KEY_PREFIX
#define KELTO_PROVIDER_SECRET_KEY_PREFIX "sk-"
#endif

namespace kelto {

namespace {

const QString kWriteFailedCode = QStringLiteral("diagnostic_write_failed");
const QString kWriteFailedMessage = QStringLiteral("诊断暂未保存");

QString upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A null clock stands for the current one, looked up anew at each call.
Clock& clockOf(Clock* clock) { return clock ? *clock : Clock::current(); }

// The whole match is replaced, key word included. A value ends at white space, a comma or a
// semicolon, so "password: abc, next" becomes "[redacted], next". The "eyJ" alternative needs
// three parts joined by dots, the form of a JSON Web Token. Letter case is ignored throughout,
// also in the two key prefixes.
const QRegularExpression& secretPattern() {
    // Alternatives in the order they are tried at each position. A key word's
    // value may be "Bearer <token>", as in an Authorization header: the token
    // is the secret there, not the word.
    static const QRegularExpression pattern(
        QStringLiteral("bearer[" KELTO_ECMA_SPACE "]+[^" KELTO_ECMA_SPACE "]+"
                       "|") +
            QRegularExpression::escape(QStringLiteral(KELTO_MAKER_API_KEY_PREFIX)) + QStringLiteral("[A-Za-z0-9_-]+|") +
            QRegularExpression::escape(QStringLiteral(KELTO_PROVIDER_SECRET_KEY_PREFIX)) +
            QStringLiteral("[A-Za-z0-9_-]+"
                           "|eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+"
                           "|(?:password|api[_-]?key|access[_-]?token|refresh[_-]?token|authorization|cookie)"
                           "[" KELTO_ECMA_SPACE "]*[:=][" KELTO_ECMA_SPACE "]*"
                           "(?:bearer[" KELTO_ECMA_SPACE "]+)?[^" KELTO_ECMA_SPACE ",;]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A user's home folder names the user: macOS's and Linux's forms.
const QRegularExpression& macHomePattern() {
    // The name ends at the next slash or white space, so "/Users/anna/a.txt" becomes
    // "/Users/[user]/a.txt" and the rest of the path stays useful.
    static const QRegularExpression pattern(QStringLiteral("/Users/[^/" KELTO_ECMA_SPACE "]+"));
    return pattern;
}
const QRegularExpression& linuxHomePattern() {
    static const QRegularExpression pattern(QStringLiteral("/home/[^/" KELTO_ECMA_SPACE "]+"));
    return pattern;
}

}  // namespace

// Held by shared pointer and copied into each job, so a job still queued when the host is
// destroyed has valid data to work on.
struct KeltoDiagnosticsHost::State {
    Options options;
    QString session;
    // Atomic because begin() sets it on the queue while started() may read it from another thread.
    std::atomic<bool> started{false};
    // Touched on the queue only.
    QHash<QString, qint64> recentErrors;
    // Start of the current budget window in monotonic time, so a change of the wall clock neither
    // stretches nor resets it.
    qint64 budgetWindow = 0;
    int capturedInWindow = 0;

    // Needs options.folder to be set; begin() and markClean() test that before they call it.
    QString sessionFile() const { return *options.folder + QStringLiteral("/sessions/") + session + ".json"; }

    // A private JSON file: folders 0700, the file 0600 from creation, on
    // disk before it takes the name.
    static void write(const Json& object, const QString& path) {
        createPrivateFolders(QFileInfo(path).path());
        AtomicWriteOptions options;
        // The temporary file is a sibling of the target, so giving it the final name is a rename
        // within one folder.
        options.temporaryPath = uniqueTemporarySiblingPath(path);
        options.mode = 0600;
        writeFileAtomically(path, dumpJsonBytes(object), options);
    }

    void markClean() const {
        // `started` becomes true only after the session file is written and the watcher launched,
        // so a run without a watcher has nothing to mark.
        if (!started || !options.folder) return;
        try {
            // Read back and changed, not built anew, so the other fields are kept. The local
            // `session` hides the member of that name from here on; sessionFile() still uses the
            // member.
            Json session = parseJson(readWholeFile(sessionFile()));
            if (!session.is_object()) return;
            session["clean"] = true;
            write(session, sessionFile());
        } catch (const Failure&) {
            // A mark that cannot be made leaves the session unmarked.
        }
    }

    // Writes the session file and starts the watcher (on the queue).
    void begin(double startedAtMs) {
        const QString runtime = options.resources + QStringLiteral("/KeltoRuntime");
        const QString node = runtime + QStringLiteral("/bin/node");
        const QString script = runtime + QStringLiteral("/runtime/bridge/desktop_diagnostics.mjs");
        const QFileInfo nodeInfo(node);
        // Tested before anything is written: without a folder, an executable node or the script,
        // no session file appears and `started` stays false.
        if (!options.folder || !nodeInfo.isFile() || !nodeInfo.isExecutable() || !QFileInfo::exists(script)) return;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        try {
            // Written before the launch, so the file is already there when the watcher, which is
            // given the folder and session, begins.
            write(Json{{"session_id", qStringToJson(session)},
                       {"pid", QCoreApplication::applicationPid()},
                       {"started_at", startedAtMs},
                       {"app_build", qStringToJson(options.build)}},
                  sessionFile());
        } catch (const Failure&) {
            diagnostic(QStringLiteral("diagnostic watcher could not start"));
            return;
        }
        // Starts empty, so the watcher gets these three variables and nothing else from this
        // process's environment, such as tokens set there.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), options.home);
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("TMPDIR"), options.temporary);
        // Detached: no handle is kept, nothing waits for it or stops it. It
        // starts while the first frame is made, so it copies nothing of ours.
        if (!childprocess::spawnDetached(
                node, {script, QStringLiteral("watch"), *options.folder, session, pid, options.build}, environment)) {
            diagnostic(QStringLiteral("diagnostic watcher could not start"));
            return;
        }
        started = true;
    }

    enum class Verdict { Written, Coalesced, RateLimited, WriteFailed };
    struct Capture {
        Verdict verdict = Verdict::WriteFailed;
        QString eventId;
    };

    // Decides in a fixed order: redact, drop a recent repeat, check the budget, then write. It
    // must run on the queue, since the table and the counters have no lock. Both times come from
    // the caller: the monotonic one measures windows, the other one dates the report.
    Capture capture(const QString& kind, const Json& messageValue, const Json& stackValue, qint64 nowMicros,
                    qint64 nowEpochMicros) {
        const QString message = redact(messageValue, kMessageLimit);
        const QString stack = redact(stackValue, kStackLimit);
        // Built from the redacted texts, so two reports that differ just in a secret count as the
        // same and no secret stays in the table. Stacks that differ only beyond kKeyStackLimit
        // count as the same too.
        const QString key = kind + message + text::cutGraphemes(stack, kKeyStackLimit);
        if (const auto seen = recentErrors.constFind(key);
            seen != recentErrors.cend() && nowMicros - *seen < kWindowMicros) {
            // A repeat costs no budget and does not renew the stored time. With a window of W, an
            // error at 0, 0.6 W and 1.1 W is taken, coalesced, then taken again if the budget
            // allows, so a steady error still shows up now and then.
            return {Verdict::Coalesced, {}};
        }
        // The budget window is fixed, not sliding: the first report that is no repeat after it has
        // run out opens the next one with a full budget.
        if (nowMicros - budgetWindow >= kWindowMicros) {
            budgetWindow = nowMicros;
            capturedInWindow = 0;
        }
        // Returns before the key is stored, so a report refused here is not remembered, and the
        // same one can be taken once a new window opens.
        if (capturedInWindow >= kCapturesPerWindow) return {Verdict::RateLimited, {}};
        ++capturedInWindow;
        // Expired keys are dropped whenever a new one is added, which keeps the table from growing
        // over a long run.
        recentErrors.removeIf(
            [nowMicros](const QHash<QString, qint64>::iterator it) { return nowMicros - it.value() >= kWindowMicros; });
        recentErrors.insert(key, nowMicros);

        const QString eventId = upperUuid();
        // The division drops the fraction: 1,500,000 microseconds give second 1, written as
        // "1970-01-01T00:00:01Z".
        const QString occurredAt =
            QDateTime::fromSecsSinceEpoch(nowEpochMicros / 1'000'000, Qt::UTC).toString(Qt::ISODate);
        const Json event{{"schema_version", 1},
                         {"event_id", qStringToJson(eventId)},
                         {"kind", qStringToJson(kind)},
                         {"app_version", kKeltoVersion},
                         {"app_build", qStringToJson(options.build)},
                         {"platform", "macos"},
                         {"occurred_at", qStringToJson(occurredAt)},
                         {"source", "flutter_host"},
                         {"message", qStringToJson(message)},
                         {"stack", qStringToJson(stack)}};
        if (!options.folder) return {Verdict::WriteFailed, {}};
        try {
            // The new event id is the file name, so a report does not replace an earlier one still
            // lying in the folder.
            write(Json{{"event", event}, {"attempts", 0}, {"next_at", 0}},
                  *options.folder + QStringLiteral("/pending/") + eventId + ".json");
        } catch (const Failure&) {
            return {Verdict::WriteFailed, {}};
        }
        return {Verdict::Written, eventId};
    }
};

KeltoDiagnosticsHost::Options KeltoDiagnosticsHost::defaultOptions() {
    Options options;
    // Left unset when there is no application data path; begin(), markClean() and capture() each
    // test for that before they touch a file.
    if (appDataPathOrNull()) options.folder = appDataEntry(QStringLiteral("diagnostics"));
    // "<bin>/.." is the bundle's Contents folder.
    options.resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
    // An empty path tells start() to do nothing, as when the program runs outside a bundle.
    // Captures do not depend on it.
    if (!QFileInfo(options.resources).isDir()) options.resources.clear();
    options.build = keltoBuildId();
    options.home = homeFolder().value_or(QString());
    options.temporary = QDir::tempPath();
    return options;
}

KeltoDiagnosticsHost& KeltoDiagnosticsHost::shared() {
    // Replies and the quit's mark may come after every window is gone.
    static auto* host = new KeltoDiagnosticsHost(defaultOptions());
    return *host;
}

KeltoDiagnosticsHost::KeltoDiagnosticsHost(Options options, QObject* parent)
    : QObject(parent),
      m_state(std::make_shared<State>()),
      m_queue(QStringLiteral(KELTO_MAKER_PREFIX ".kelto.diagnostics")) {
    // Read before the options are moved away on the next line. The first budget window begins with
    // the host's creation.
    m_state->budgetWindow = clockOf(options.clock).monotonicMicros();
    m_state->options = std::move(options);
    m_state->session = upperUuid();
}

KeltoDiagnosticsHost::~KeltoDiagnosticsHost() = default;

const QString& KeltoDiagnosticsHost::session() const { return m_state->session; }

bool KeltoDiagnosticsHost::started() const { return m_state->started; }

void KeltoDiagnosticsHost::start() {
    // The flag is set at the first call whatever comes of it, so later calls neither launch a
    // second watcher nor connect the quit signal twice.
    if (m_startRequested) return;
    m_startRequested = true;
    if (m_state->options.resources.isEmpty()) return;
    // Taken here, not in the job, so waiting on the queue does not shift it. Microseconds become
    // milliseconds with a fraction: 1500 gives 1.5.
    const double startedAtMs = double(clockOf(m_state->options.clock).epochMicros()) / 1000.0;
    auto beginning = m_queue.run([state = m_state, startedAtMs] { state->begin(startedAtMs); });
    Q_UNUSED(beginning);
    // The quit waits for the mark, queued after the start.
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { markCleanAndWait(); });
    }
}

// Blocks the caller until the mark is made or given up, so that the process does not end with it
// still queued.
void KeltoDiagnosticsHost::markCleanAndWait() {
    m_queue.runAndWait([state = m_state] { state->markClean(); });
}

void KeltoDiagnosticsHost::registerChannel(Messenger* messenger) {
    // The handler may outlive the host, so it holds a pointer that turns null when the host is
    // destroyed and tests it before use.
    const QPointer<KeltoDiagnosticsHost> host(this);
    MethodChannel(QString::fromLatin1(kChannel), messenger, ChannelSide::Host)
        .setMethodCallHandler([host](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
            if (method == QLatin1String("cleanExit")) {
                // A missing host still answers true, and so does a mark that could not be written,
                // since markClean() swallows that failure: the caller's exit is not held up by an
                // error.
                if (!host) co_return true;
                auto marking = host->m_queue.run([state = host->m_state] {
                    state->markClean();
                    return true;
                });
                co_await marking;
                co_return true;
            }
            const QString channel = QString::fromLatin1(kChannel);
            // A wrong shape or an unknown kind is answered as not implemented, the same as an
            // unknown method. The write error is kept for reports that were accepted but not
            // saved.
            if (method != QLatin1String("capture") || !arguments.is_object())
                throw MethodNotImplemented(channel, method);
            const auto kindEntry = arguments.find("kind");
            if (kindEntry == arguments.end() || !kindEntry->is_string()) throw MethodNotImplemented(channel, method);
            const QString kind = jsonToQString(kindEntry->get_ref<const std::string&>());
            if (kind != QLatin1String("flutter_error") && kind != QLatin1String("dart_error") &&
                kind != QLatin1String("runtime_error")) {
                throw MethodNotImplemented(channel, method);
            }
            if (!host) throw ChannelError(kWriteFailedCode, kWriteFailedMessage);
            // The call's own time, whatever waits before it on the queue.
            Clock& clock = clockOf(host->m_state->options.clock);
            const qint64 nowMicros = clock.monotonicMicros();
            const qint64 nowEpochMicros = clock.epochMicros();
            const auto messageEntry = arguments.find("message");
            const auto stackEntry = arguments.find("stack");
            // Copied, because the job runs after the call's own arguments may be gone. An absent
            // entry becomes null, which redact() turns into an empty text.
            Json message = messageEntry == arguments.end() ? Json() : *messageEntry;
            Json stack = stackEntry == arguments.end() ? Json() : *stackEntry;
            auto capturing = host->m_queue.run(
                [state = host->m_state, kind, message = std::move(message), stack = std::move(stack), nowMicros,
                 nowEpochMicros] { return state->capture(kind, message, stack, nowMicros, nowEpochMicros); });
            // The host may be destroyed during this wait; from here on only the job's result is
            // used.
            const State::Capture capture = co_await capturing;
            switch (capture.verdict) {
                case State::Verdict::Written: co_return qStringToJson(capture.eventId);
                // A dropped report is a normal reply, not an error, so the caller can tell it from
                // a failed write and has no reason to send it again.
                case State::Verdict::Coalesced: co_return "coalesced";
                case State::Verdict::RateLimited: co_return "rate_limited";
                case State::Verdict::WriteFailed: break;
            }
            throw ChannelError(kWriteFailedCode, kWriteFailedMessage);
        });
}

// A value that is not a text gives an empty one, so a malformed message or stack does not lose the
// report. The limit counts graphemes, so the cut does not split a visible character.
QString KeltoDiagnosticsHost::redact(const Json& value, int limit) {
    QString text = value.is_string() ? jsonToQString(value.get_ref<const std::string&>()) : QString();
    text.replace(secretPattern(), QStringLiteral("[redacted]"));
    text.replace(macHomePattern(), QStringLiteral("/Users/[user]"));
    text.replace(linuxHomePattern(), QStringLiteral("/home/[user]"));
    // Cut after redacting: a secret cut at the limit would no longer match.
    return text::cutGraphemes(text, limit);
}

}  // namespace kelto
