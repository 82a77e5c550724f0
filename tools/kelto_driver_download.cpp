/*
 * Downloads one HTTPS file of known size and SHA-256 digest into a new local file, on a thread of
 * its own. start() opens the file and queues Session::begin(); replies then arrive as signals,
 * chunks pass through write() to disk and digest, and complete() picks the final phase. The
 * caller, the download thread and the clock's thread share State under m_lock. A refusal, time-out
 * or cancel during the transfer goes through reject(), which records a code and queues an abort,
 * so that the end still comes through complete().
 */
#include "tools/kelto_driver_download.h"

#include <QFile>
#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/clock.h"
#include "engine/libcrypto.h"
#include "tools/kelto_driver_install_failure.h"
#include "tools/kelto_driver_settings.h"

namespace kelto {

namespace {

constexpr int kMaxRedirects = 4;
constexpr qint64 kReadChunk = qint64(256) * 1024;

const char kCancelled[] = "driver_download_cancelled";
const char kRedirectRejected[] = "driver_download_redirect_rejected";
const char kResponseRejected[] = "driver_download_response_rejected";
const char kAuthRequired[] = "driver_download_auth_required";
const char kSizeMismatch[] = "driver_download_size_mismatch";
const char kWriteFailed[] = "driver_download_write_failed";
const char kTimeout[] = "driver_download_timeout";
const char kNetworkFailed[] = "driver_download_network_failed";
const char kChecksumMismatch[] = "driver_download_checksum_mismatch";

// Keeps no cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The proxies the system names for each address.
class SystemProxies final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return systemProxyForQuery(query); }
};

// One real proxy among the system's entries is enough; a list of direct entries alone counts as
// none.
bool systemNamesProxy(const QUrl& url) {
    const auto proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    return std::any_of(proxies.begin(), proxies.end(), [](const QNetworkProxy& proxy) {
        return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    });
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct KeltoDriverDownload::State {
    // Guarded by the download's lock.
    int output = -1;
    EVP_MD_CTX* hasher = nullptr;
    // Counts bytes that are both written and hashed, and never exceeds the configured size.
    qint64 received = 0;
    int redirects = 0;
    // Goes from idle to downloading, through cancelling after a reject(), and ends as complete,
    // cancelled or failed. It never returns to idle.
    QString phase = QStringLiteral("idle");
    std::optional<QString> errorCode;
    std::optional<bool> usedProxy;

    // Set by start() and the download thread; read under the lock elsewhere.
    std::unique_ptr<QThread> thread;
    Session* session = nullptr;
    Watchdog* watchdog = nullptr;
    // True when the constructor made the watchdog for a configured clock. Otherwise the watchdog
    // is a child of the session and is deleted with it.
    bool ownsWatchdog = false;
};

// The two time-outs, on the configured clock and the thread that clock runs on.
class KeltoDriverDownload::Watchdog final : public QObject {
public:
    Watchdog(KeltoDriverDownload* owner, Clock& clock, QObject* parent = nullptr)
        : QObject(parent), m_owner(owner), m_clock(clock) {}

    // The total timer has to be set first, because touch() does nothing without it. It is set once
    // and runs on across redirects, while the idle timer starts anew with each stored chunk.
    void arm() {
        m_total = m_clock.singleShot(m_owner->m_configuration.totalTimeoutMs, [this] { m_owner->expire(); });
        touch();
    }
    void touch() {
        if (!m_total.isActive()) return;
        m_idle = m_clock.singleShot(m_owner->m_configuration.idleTimeoutMs, [this] { m_owner->expire(); });
    }
    void stop() {
        m_idle.cancel();
        m_total.cancel();
    }

private:
    KeltoDriverDownload* m_owner;
    Clock& m_clock;
    Timer m_idle;
    Timer m_total;
};

// The network side, on the download's own thread.
class KeltoDriverDownload::Session final : public QObject {
public:
    explicit Session(KeltoDriverDownload* owner) : m_owner(owner) {}
    ~Session() override {
        // The reply outlives this body as a grandchild of the session. With its signals cut, its
        // end cannot call back into a half-destroyed object.
        if (m_reply) m_reply->disconnect(this);
    }

    // Runs on the download thread, so the manager, its replies and a watchdog made here belong to
    // that thread.
    void begin() {
        State& state = *m_owner->m_state;
        if (!state.watchdog) state.watchdog = new Watchdog(m_owner, Clock::current(), this);
        m_manager = new QNetworkAccessManager(this);
        m_manager->setCookieJar(new NoCookies(m_manager));
        m_manager->setProxyFactory(new SystemProxies);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setStrictTransportSecurityEnabled(false);
        connect(m_manager, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply*, QAuthenticator*) { refuseCredentials(); });
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy&, QAuthenticator*) { refuseCredentials(); });
        post([](Watchdog* w) { w->arm(); });
        send(m_owner->m_configuration.source);
    }

    void abortTask() {
        if (m_reply) m_reply->abort();
    }

private:
    template <typename F>
    void post(F f) {
        // Runs f on the watchdog's thread: at once if that is the current thread, otherwise queued
        // there.
        Watchdog* watchdog = m_owner->m_state->watchdog;
        QMetaObject::invokeMethod(watchdog, [watchdog, f] { f(watchdog); });
    }

    void send(const QUrl& url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Naming an encoding by hand also turns off Qt's own decompression, so the size and digest
        // checks see the bytes as they were sent.
        request.setRawHeader("Accept-Encoding", "identity");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_owner->m_configuration.trustedRoots.isEmpty())
            tls.addCaCertificates(m_owner->m_configuration.trustedRoots);
        request.setSslConfiguration(tls);
        m_reply = m_manager->get(request);
        // At most 1 MiB (4 × 256 KiB) waits in the reply, so a slow disk slows the transfer
        // instead of filling memory.
        m_reply->setReadBufferSize(kReadChunk * 4);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Session::onMetaData);
        connect(m_reply, &QNetworkReply::readyRead, this, &Session::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &Session::onFinished);
    }

    // The QAuthenticator is left as it came, and the download ends with a code of its own instead
    // of the general network error.
    void refuseCredentials() {
        const std::lock_guard lock(m_owner->m_lock);
        m_owner->reject(kAuthRequired);
    }

    // Decides on the headers: follow a redirect, accept a 200 or reject. A redirect status without
    // a Location falls through to the last test and is rejected there, as it is not 200.
    void onMetaData() {
        const Configuration& configuration = m_owner->m_configuration;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl url = m_reply->url();
        if (isRedirect(status) && m_reply->hasRawHeader("Location")) {
            const QUrl target = url.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location"), QUrl::StrictMode));
            bool follow = false;
            {
                const std::lock_guard lock(m_owner->m_lock);
                State& state = *m_owner->m_state;
                // Counted before the test, so with a limit of 4 the fifth redirect gives 5 <= 4
                // and is rejected.
                ++state.redirects;
                follow = state.phase == QLatin1String("downloading") && state.redirects <= kMaxRedirects &&
                         target.isValid() && allowed(target, configuration);
                if (!follow) m_owner->reject(kRedirectRejected);
            }
            if (!follow) return;
            // The followed request is made anew from the address alone.
            QNetworkReply* old = m_reply;
            // abort() emits finished; if still connected, that would run onFinished() and complete
            // the download in the middle of a redirect.
            old->disconnect(this);
            old->abort();
            old->deleteLater();
            send(target);
            return;
        }
        // A missing length is accepted here, because write() stops an excess and complete() finds
        // a shortfall.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const std::lock_guard lock(m_owner->m_lock);
        const bool accepted = m_owner->m_state->phase == QLatin1String("downloading") && status == 200 &&
                              allowed(url, configuration) &&
                              (!length.isValid() || length.toLongLong() == configuration.bytes);
        if (!accepted) m_owner->reject(kResponseRejected);
    }

    void onReadyRead() {
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(kReadChunk);
            if (chunk.isEmpty()) break;
            const std::lock_guard lock(m_owner->m_lock);
            // After a refusal the loop still reads, throwing the bytes away, so that it reaches
            // its end.
            if (m_owner->m_state->phase != QLatin1String("downloading")) continue;
            // Posted under the lock, so the idle timer restarts before a
            // snapshot can show these bytes.
            if (m_owner->write(chunk)) post([](Watchdog* w) { w->touch(); });
        }
    }

    void onFinished() {
        // Bytes may still be buffered when finished arrives; they must reach the file before
        // complete() closes it.
        onReadyRead();
        const QNetworkReply::NetworkError error = m_reply->error();
        const bool proxied = systemNamesProxy(m_reply->url());
        m_reply->disconnect(this);
        m_reply->deleteLater();
        // From here on a queued abortTask() finds no reply and does nothing.
        m_reply = nullptr;
        m_owner->complete(error != QNetworkReply::NoError, error == QNetworkReply::TimeoutError, proxied);
        post([](Watchdog* w) { w->stop(); });
    }

    KeltoDriverDownload* m_owner;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
};

KeltoDriverDownload::Configuration KeltoDriverDownload::systemConfiguration() {
    const KeltoDriverSettings settings = KeltoDriverSettings::fromEnvironment();
    Configuration configuration;
    configuration.source = QUrl(settings.source, QUrl::StrictMode);
    configuration.assetHost = settings.assetHost;
    configuration.digest = settings.digest;
    return configuration;
}

// Applied to a redirect target before it is requested and to the address of the final reply. The
// asset host may serve any path, the source's host just the configured one; a host that is both
// gets the wider rule.
bool KeltoDriverDownload::allowed(const QUrl& url, const Configuration& configuration) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    if (url.scheme() != QLatin1String("https")) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment()) return false;
    // An address that names no port counts as 443.
    if (url.port(443) != configuration.allowedPort) return false;
    const QString host = url.host().toLower();
    if (!configuration.assetHost.isEmpty() && host == configuration.assetHost.toLower()) return true;
    if (host == configuration.source.host().toLower()) return url.path() == configuration.source.path();
    return false;
}

KeltoDriverDownload::KeltoDriverDownload(QString destination, Configuration configuration)
    : m_destination(std::move(destination)),
      m_configuration(std::move(configuration)),
      m_state(std::make_unique<State>()) {
    // This watchdog stays on the constructing thread and has no parent, since the session does not
    // exist yet and will live on another thread.
    if (m_configuration.clock) {
        m_state->watchdog = new Watchdog(this, *m_configuration.clock);
        m_state->ownsWatchdog = true;
    }
}

KeltoDriverDownload::~KeltoDriverDownload() {
    // Queues the abort ahead of the deletion below. The lock is free again by then, which
    // complete() needs in order to finish.
    cancel();
    if (m_state->thread) {
        Session* session = m_state->session;
        // The session and its network objects must be deleted on their own thread. Blocking until
        // then means no callback reaches this object afterwards, but also that the destructor must
        // not run on the download thread, where it would wait for itself.
        QMetaObject::invokeMethod(
            session, [session] { delete session; }, Qt::BlockingQueuedConnection);
        m_state->thread->quit();
        m_state->thread->wait();
    }
    if (m_state->ownsWatchdog) delete m_state->watchdog;
    if (m_state->output >= 0) ::close(m_state->output);
    if (m_state->hasher) libcrypto::functions()->EVP_MD_CTX_free(m_state->hasher);
}

void KeltoDriverDownload::start() {
    const std::lock_guard lock(m_lock);
    State& state = *m_state;
    if (state.phase != QLatin1String("idle")) throw KeltoDriverInstallFailure(KeltoDriverInstallFailure::Kind::Busy);
    const QByteArray path = QFile::encodeName(m_destination);
    // O_EXCL refuses a name that already exists, symbolic links included, so no earlier file is
    // overwritten. Mode 0600 keeps the new one to its owner.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw KeltoDriverInstallFailure(KeltoDriverInstallFailure::Kind::Access);
    state.output = fd;
    const libcrypto::Functions* crypto = libcrypto::functions();
    state.hasher = crypto ? crypto->EVP_MD_CTX_new() : nullptr;
    if (!state.hasher || crypto->EVP_DigestInit_ex(state.hasher, crypto->EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        state.output = -1;
        throw KeltoDriverInstallFailure(KeltoDriverInstallFailure::Kind::Access);
    }
    state.thread = std::make_unique<QThread>();
    state.thread->setObjectName(QStringLiteral("driver-download"));
    state.session = new Session(this);
    state.session->moveToThread(state.thread.get());
    state.thread->start();
    // Set before begin() is queued, because the reply's handlers drop or reject data in any other
    // phase.
    state.phase = QStringLiteral("downloading");
    Session* session = state.session;
    QMetaObject::invokeMethod(
        session, [session] { session->begin(); }, Qt::QueuedConnection);
}

// The error can show while the phase is still cancelling; the proxy field appears once complete()
// has run.
Json KeltoDriverDownload::snapshot() const {
    const std::lock_guard lock(m_lock);
    Json out{
        {"phase", qStringToJson(m_state->phase)}, {"received", m_state->received}, {"total", m_configuration.bytes}};
    if (m_state->errorCode) out["error"] = qStringToJson(*m_state->errorCode);
    if (m_state->usedProxy) out["used_system_proxy"] = *m_state->usedProxy;
    return out;
}

// Cancelling does not count, since the file can still be open until complete() has run.
bool KeltoDriverDownload::terminal() const {
    const std::lock_guard lock(m_lock);
    const QString& phase = m_state->phase;
    return phase == QLatin1String("complete") || phase == QLatin1String("cancelled") ||
           phase == QLatin1String("failed");
}

// Does not wait: the phase changes to its final value when the aborted reply reaches complete().
// An idle or finished download is left as it is.
void KeltoDriverDownload::cancel() {
    const std::lock_guard lock(m_lock);
    const QString& phase = m_state->phase;
    if (phase == QLatin1String("downloading") || phase == QLatin1String("cancelling")) reject(kCancelled);
}

// Under the lock. The first refusal's code stays.
void KeltoDriverDownload::reject(const char* code) {
    State& state = *m_state;
    // A cancel that follows a time-out keeps the time-out's code, so the download ends as failed,
    // not cancelled.
    if (!state.errorCode) state.errorCode = QString::fromLatin1(code);
    if (state.phase == QLatin1String("downloading")) state.phase = QStringLiteral("cancelling");
    requestAbort();
}

// Under the lock: the reply is ended on its own thread, whose completion then
// takes the lock.
void KeltoDriverDownload::requestAbort() {
    // Queued even when called on the download thread: an immediate abort would run complete()
    // inside this call, which would then want the lock already held here.
    Session* session = m_state->session;
    if (session)
        QMetaObject::invokeMethod(
            session, [session] { session->abortTask(); }, Qt::QueuedConnection);
}

// Both timers end here. One that fires after the download has ended changes nothing.
void KeltoDriverDownload::expire() {
    const std::lock_guard lock(m_lock);
    const QString& phase = m_state->phase;
    if (phase == QLatin1String("downloading") || phase == QLatin1String("cancelling")) reject(kTimeout);
}

// Under the lock, while downloading: one chunk to the file and the digest.
bool KeltoDriverDownload::write(const QByteArray& chunk) {
    State& state = *m_state;
    // Tested before writing, so the file never outgrows the expected size: with 1000 bytes
    // expected and 900 received, a chunk of 200 is refused whole.
    if (state.received + chunk.size() > m_configuration.bytes) {
        reject(kSizeMismatch);
        return false;
    }
    qsizetype done = 0;
    while (done < chunk.size()) {
        // One call may take just part of the chunk, so the loop goes on from done.
        const ssize_t n = ::write(state.output, chunk.constData() + done, size_t(chunk.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reject(kWriteFailed);
            return false;
        }
        done += n;
    }
    libcrypto::functions()->EVP_DigestUpdate(state.hasher, chunk.constData(), size_t(chunk.size()));
    state.received += chunk.size();
    return true;
}

// Runs on the download thread once the reply has finished. The first cause found stays, in this
// order: an earlier reject(), a failure to save, a network error, the size, the digest.
void KeltoDriverDownload::complete(bool failed, bool timedOut, bool proxied) {
    const std::lock_guard lock(m_lock);
    State& state = *m_state;
    if (state.output >= 0) {
        // Closing follows even a failed sync. Both results count, as a write error may surface
        // only at this point.
        const bool synced = ::fsync(state.output) == 0;
        const bool closed = ::close(state.output) == 0;
        state.output = -1;
        if ((!synced || !closed) && !state.errorCode) state.errorCode = QString::fromLatin1(kWriteFailed);
    }
    // An aborted reply reports an error too, but the code that led to the abort is already set and
    // stays.
    if (!state.errorCode && failed) state.errorCode = QString::fromLatin1(timedOut ? kTimeout : kNetworkFailed);
    if (!state.errorCode) {
        // A short body, such as 900 bytes of 1000, ends here without its digest being worked out.
        if (state.received != m_configuration.bytes) {
            state.errorCode = QString::fromLatin1(kSizeMismatch);
        } else {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            libcrypto::functions()->EVP_DigestFinal_ex(state.hasher, digest, &length);
            // toHex() gives lower case and the comparison is exact, so the configured digest must
            // be 64 lower-case characters for the 32 bytes of SHA-256.
            const QString hex =
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
            if (hex != m_configuration.digest) state.errorCode = QString::fromLatin1(kChecksumMismatch);
        }
    }
    if (!state.errorCode) {
        state.phase = QStringLiteral("complete");
    } else if (*state.errorCode == QLatin1String(kCancelled)) {
        state.phase = QStringLiteral("cancelled");
    } else {
        state.phase = QStringLiteral("failed");
    }
    state.usedProxy = proxied;
}

}  // namespace kelto
