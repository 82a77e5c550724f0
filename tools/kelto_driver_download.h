#pragma once

// The verified download of the outside driver's release archive into a new
// file: two hosts only, at most four redirects, no credentials, cookies or
// cache, the size checked as the data arrives and the SHA-256 at the end.
// It runs on a thread of its own; its caller polls snapshot().

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

#include "engine/json.h"

namespace kelto {

class Clock;

class KeltoDriverDownload {
public:
    // The size of release 0.26.1's archive.
    static constexpr qint64 kBytes = 68476217;

    struct Configuration {
        QUrl source;
        QString assetHost;
        qint64 bytes = kBytes;
        // 64 lower-case hexadecimal digits.
        QString digest;
        // The one port a followed address may name (443: https's own).
        int allowedPort = 443;
        // Trusted beside the system's roots.
        QList<QSslCertificate> trustedRoots;
        // Without a byte for this long the transfer times out; the whole
        // transfer may last the total.
        qint64 idleTimeoutMs = 30000;
        qint64 totalTimeoutMs = 1200000;
        // The clock of both time-outs. None: the current clock, on the
        // download's own thread. One given here runs its timers on the thread
        // that creates the download, which must run an event loop (tests).
        Clock* clock = nullptr;
    };

    // The shipped configuration: the release values of the driver settings.
    static Configuration systemConfiguration();
    // Whether the download may go to `url`.
    static bool allowed(const QUrl& url, const Configuration& configuration);

    KeltoDriverDownload(QString destination, Configuration configuration);
    ~KeltoDriverDownload();
    KeltoDriverDownload(const KeltoDriverDownload&) = delete;
    KeltoDriverDownload& operator=(const KeltoDriverDownload&) = delete;

    // Creates the destination and starts. Throws KeltoDriverInstallFailure:
    // Busy when started before, Access when the file cannot be made.
    void start();
    // {"phase", "received", "total", "error"?, "used_system_proxy"?}.
    Json snapshot() const;
    // "complete", "cancelled" or "failed".
    bool terminal() const;
    void cancel();

private:
    class Session;
    class Watchdog;
    struct State;

    // reject, requestAbort and write run under the lock; expire and complete take it.
    void reject(const char* code);
    void requestAbort();
    [[nodiscard]] bool write(const QByteArray& chunk);
    void expire();
    void complete(bool failed, bool timedOut, bool proxied);

    QString m_destination;
    Configuration m_configuration;
    std::unique_ptr<State> m_state;
    mutable std::mutex m_lock;
};

}  // namespace kelto
