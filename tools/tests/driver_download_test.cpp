// The driver download against the release server stand-in over HTTPS: an
// archive of the real release's size, redirects, refusals and time-outs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/kelto_driver_download.h"
#include "tools/kelto_driver_install_failure.h"
#include "tools/tests/driver_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// A missing key reads as an empty string, so a snapshot without a phase fails the comparison
// instead of throwing.
QString phaseOf(const Json& snapshot) { return jsonToQString(snapshot.value("phase", std::string())); }
// A successful download has no "error" key, which is why the tables below expect "" for it.
QString errorOf(const Json& snapshot) { return jsonToQString(snapshot.value("error", std::string())); }

// An archive of exactly the release's size (zeros, sparse) behind the stand-in.
class DriverDownload : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one archive and one server. What a test may
    // change is kept in the per-test members instead.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        const QString archive = s_dir->path() + "/archive.tar.gz";
        const int fd = ::open(QFile::encodeName(archive).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Growing an empty file leaves a hole that reads as zeros, so the full size is served
        // without writing that many bytes to disk.
        ASSERT_EQ(::ftruncate(fd, KeltoDriverDownload::kBytes), 0);
        ::close(fd);
        s_server = new ReleaseServer(archive);
    }
    static void TearDownTestSuite() {
        // Deleted and set back to null because SetUp takes null to mean that the configuration has
        // not been made yet. The server goes before the directory that holds the archive it
        // serves.
        delete s_configuration;
        s_configuration = nullptr;
        delete s_server;
        delete s_dir;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server->started());
        // Proxy settings of the machine would send the requests elsewhere, and the tests expect
        // used_system_proxy to be false.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            m_env.unset(name);
        }
        // Made on the first test, after the server is known to have started, and kept for the
        // later ones.
        if (!s_configuration)
            s_configuration = new KeltoDriverDownload::Configuration(s_server->configuration(nullptr));
        // Each test works on its own copy. The clock has to be set here and not in the shared
        // configuration, since m_clock lives only as long as this test.
        m_configuration = *s_configuration;
        m_configuration.clock = &*m_clock;
        // Clears the plan that the previous test left on the shared server.
        s_server->script(Json::object());
    }

    QString destination() const { return m_dir.path() + "/driver.tar.gz"; }

    // Starts a download and waits for its end.
    Json run(const Json& plan, const KeltoDriverDownload::Configuration& configuration) {
        // The plan must be in place before start() sends the first request. The old file must be
        // gone too, because start() refuses a destination that exists.
        s_server->script(plan);
        QFile::remove(destination());
        KeltoDriverDownload download(destination(), configuration);
        download.start();
        // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that
        // returns a value. On a time-out the last snapshot is still returned and printed.
        EXPECT_TRUE(spinUntil([&] { return download.terminal(); }, 60000)) << dumpJson(download.snapshot());
        return download.snapshot();
    }
    Json run(const Json& plan) { return run(plan, m_configuration); }

    // QString::arg fills the lowest-numbered marker, here %1. A "%20" in the same text therefore
    // survives, so "q=a%20b" reaches the server plan unchanged.
    QString port(const char* text) const { return QString::fromLatin1(text).arg(s_server->port()); }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline ReleaseServer* s_server = nullptr;
    static inline KeltoDriverDownload::Configuration* s_configuration = nullptr;
    ScopedEnv m_env;
    ScopedManualClock m_clock;
    QTemporaryDir m_dir;
    KeltoDriverDownload::Configuration m_configuration;
};

}  // namespace

TEST_F(DriverDownload, TheArchiveArrivesWhole) {
    const Json done = run(Json::object());
    // Compares the whole snapshot, so an unexpected extra key such as "error" would fail too.
    EXPECT_EQ(done, (Json{{"phase", "complete"},
                          {"received", KeltoDriverDownload::kBytes},
                          {"total", KeltoDriverDownload::kBytes},
                          {"used_system_proxy", false}}));
    struct stat st {};
    // lstat looks at the entry itself, so a link to a file of the right size would not pass. The
    // mask 07777 also covers the set-id and sticky bits.
    ASSERT_EQ(::lstat(QFile::encodeName(destination()).constData(), &st), 0);
    EXPECT_EQ(st.st_size, KeltoDriverDownload::kBytes);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // No credentials, cookies or compression are asked for.
    const Json log = s_server->log();
    // With an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(log.empty());
    for (const Json& entry : log) {
        const Json headers = entry.value("headers", Json::object());
        EXPECT_EQ(headers.value("accept-encoding", std::string()), "identity");
        EXPECT_FALSE(headers.contains("cookie"));
        EXPECT_FALSE(headers.contains("authorization"));
    }
}

TEST_F(DriverDownload, RedirectsAndResponses) {
    struct Case {
        const char* name;
        Json plan;
        const char* phase;
        const char* error;
    } cases[] = {
        {"four redirects", {{"redirects", 4}}, "complete", ""},
        {"a fifth redirect", {{"redirects", 5}}, "failed", "driver_download_redirect_rejected"},
        {"asset host, any path and query",
         {{"location", port("https://localhost:%1/asset/1?left=0&q=a%20b").toStdString()}},
         "complete",
         ""},
        {"a user name",
         {{"location", port("https://user@localhost:%1/asset/1").toStdString()}},
         "failed",
         "driver_download_redirect_rejected"},
        {"port 8443", {{"location", "https://localhost:8443/asset/1"}}, "failed", "driver_download_redirect_rejected"},
        {"no port: 443", {{"location", "https://localhost/asset/1"}}, "failed", "driver_download_redirect_rejected"},
        {"a fragment",
         {{"location", port("https://localhost:%1/asset/1#part").toStdString()}},
         "failed",
         "driver_download_redirect_rejected"},
        {"http",
         {{"location", port("http://localhost:%1/asset/1").toStdString()}},
         "failed",
         "driver_download_redirect_rejected"},
        {"another host",
         {{"location", port("https://kelto.invalid:%1/asset/1").toStdString()}},
         "failed",
         "driver_download_redirect_rejected"},
        {"source host, another path",
         {{"location", port("https://127.0.0.1:%1/asset/1").toStdString()}},
         "failed",
         "driver_download_redirect_rejected"},
        {"announced one byte short",
         {{"length", KeltoDriverDownload::kBytes - 1}},
         "failed",
         "driver_download_response_rejected"},
        {"unknown length", {{"chunked", true}}, "complete", ""},
        {"404", {{"status", 404}}, "failed", "driver_download_response_rejected"},
        {"short body", {{"short", 100000}}, "failed", "driver_download_size_mismatch"},
        {"cut", {{"cut", 100000}}, "failed", "driver_download_network_failed"},
        {"401", {{"auth", true}}, "failed", "driver_download_auth_required"},
    };
    for (const Case& c : cases) {
        // run() replaces the plan and removes the old file, so the cases do not depend on their
        // order.
        const Json done = run(c.plan);
        EXPECT_EQ(phaseOf(done), c.phase) << c.name << " " << dumpJson(done);
        EXPECT_EQ(errorOf(done), c.error) << c.name;
        // The total is the configured size even when the server announced another length or
        // failed.
        EXPECT_EQ(done.value("total", 0), KeltoDriverDownload::kBytes);
    }
    // The redirect chain reached the asset host.
    run({{"redirects", 4}});
    const Json log = s_server->log();
    EXPECT_EQ(log.back().value("url", std::string()), "/asset/4?left=0");
}

TEST_F(DriverDownload, SizeAndDigestAreChecked) {
    // The copy differs from the working configuration in its digest alone, so the size still
    // matches and the checksum decides.
    KeltoDriverDownload::Configuration wrongDigest = m_configuration;
    wrongDigest.digest = QString(64, QLatin1Char('0'));
    const Json digest = run(Json::object(), wrongDigest);
    EXPECT_EQ(phaseOf(digest), "failed");
    EXPECT_EQ(errorOf(digest), "driver_download_checksum_mismatch");

    // More bytes than the release has are refused as they arrive.
    KeltoDriverDownload::Configuration smaller = m_configuration;
    // The server still sends the full archive, so the body is longer than this limit. It is sent
    // chunked because an announced length that differs would be refused earlier, as a rejected
    // response.
    smaller.bytes = 1000000;
    const Json longer = run({{"chunked", true}}, smaller);
    EXPECT_EQ(phaseOf(longer), "failed");
    EXPECT_EQ(errorOf(longer), "driver_download_size_mismatch");
    // The excess is not counted: received stays within the limit even though more was sent.
    EXPECT_LE(longer.value("received", 0), 1000000);
}

TEST_F(DriverDownload, AStalledTransferTimesOutOnTheClock) {
    s_server->script({{"stall", 100000}});
    KeltoDriverDownload download(destination(), m_configuration);
    download.start();
    // The clock may move only after the last byte has arrived. A byte that came later could
    // restart the idle time and make the boundary below wrong.
    ASSERT_TRUE(spinUntil([&] { return download.snapshot().value("received", 0) == 100000; }, 30000));
    QCoreApplication::processEvents();
    // Still waiting: and the proxy is not known before the end.
    m_clock->advance(m_configuration.idleTimeoutMs - 1);
    // Gives a time-out that fired too early the chance to show before the snapshot is taken.
    QCoreApplication::processEvents();
    const Json waiting = download.snapshot();
    EXPECT_EQ(phaseOf(waiting), "downloading");
    EXPECT_FALSE(waiting.contains("used_system_proxy"));
    m_clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return download.terminal(); }));
    const Json done = download.snapshot();
    EXPECT_EQ(phaseOf(done), "failed");
    EXPECT_EQ(errorOf(done), "driver_download_timeout");
    // The default is true, so a missing key fails the check just as a wrong value does.
    EXPECT_EQ(done.value("used_system_proxy", true), false);
}

TEST_F(DriverDownload, TheWholeTransferHasATimeLimit) {
    s_server->script({{"throttle", 5}});
    KeltoDriverDownload::Configuration configuration = m_configuration;
    // Both limits report the same error code. Raising the idle limit to 1,000,000,000 ms, more
    // than eleven days, keeps it from being the one that fires when the clock jumps.
    configuration.idleTimeoutMs = 1000000000;
    KeltoDriverDownload download(destination(), configuration);
    download.start();
    // Waits for the first bytes, so the limit is tested on a running transfer and not on a
    // connection still being made.
    ASSERT_TRUE(spinUntil([&] { return download.snapshot().value("received", 0) > 0; }, 30000));
    m_clock->advance(configuration.totalTimeoutMs);
    ASSERT_TRUE(spinUntil([&] { return download.terminal(); }));
    EXPECT_EQ(errorOf(download.snapshot()), "driver_download_timeout");
}

TEST_F(DriverDownload, CancelStartAndTheDestination) {
    s_server->script({{"stall", 100000}});
    {
        KeltoDriverDownload download(destination(), m_configuration);
        // Cancelling before the start has no effect: the phase stays idle, no error is recorded
        // and start() still works afterwards.
        download.cancel();
        EXPECT_EQ(download.snapshot(),
                  (Json{{"phase", "idle"}, {"received", 0}, {"total", KeltoDriverDownload::kBytes}}));
        download.start();
        try {
            download.start();
            // Reached only if the second start did not throw.
            ADD_FAILURE() << "a second start";
        } catch (const KeltoDriverInstallFailure& e) {
            EXPECT_EQ(e.code(), "driver_install_busy");
        }
        ASSERT_TRUE(spinUntil([&] { return download.snapshot().value("received", 0) == 100000; }, 30000));
        download.cancel();
        // The transfer ends on its own thread, which may already have
        // finished by the time the phase is read.
        const Json cancelling = download.snapshot();
        EXPECT_TRUE(phaseOf(cancelling) == "cancelling" || phaseOf(cancelling) == "cancelled")
            << phaseOf(cancelling).toStdString();
        // The error is already set while the phase may still be "cancelling", so a caller who
        // wants the end must wait for terminal() and not for an error.
        EXPECT_EQ(errorOf(cancelling), "driver_download_cancelled");
        ASSERT_TRUE(spinUntil([&] { return download.terminal(); }));
        const Json done = download.snapshot();
        EXPECT_EQ(phaseOf(done), "cancelled");
        EXPECT_EQ(errorOf(done), "driver_download_cancelled");
        // A finished download stays as it is.
        download.cancel();
        EXPECT_EQ(download.snapshot(), done);
    }
    // The partial file stays; a new download never writes into it.
    ASSERT_TRUE(QFile::exists(destination()));
    // A new object on the same path: the refusal comes from the file on disk, not from the state
    // of the earlier download.
    KeltoDriverDownload again(destination(), m_configuration);
    try {
        again.start();
        ADD_FAILURE() << "started over an existing file";
    } catch (const KeltoDriverInstallFailure& e) {
        EXPECT_EQ(e.code(), "driver_install_access_required");
    }
    // The refused start leaves the object idle, as if start() had not been called.
    EXPECT_EQ(phaseOf(again.snapshot()), "idle");
}

TEST(DriverDownloadAddress, Allowed) {
    KeltoDriverDownload::Configuration c;
    // The source is matched with its path, so another path on the same host is refused below. On
    // the asset host the path and query are free, but scheme, port and user information are still
    // checked.
    c.source = QUrl(
        "https://code.example/o/r/releases/download/cua-driver-rs-v0.26.1/"
        "cua-driver-rs-0.26.1-darwin-universal.tar.gz");
    c.assetHost = "assets.example";
    EXPECT_TRUE(KeltoDriverDownload::allowed(c.source, c));
    // An explicit 443 is the default port of https and counts as no port. The next line relies on
    // host names being compared without regard to case.
    EXPECT_TRUE(KeltoDriverDownload::allowed(QUrl("https://assets.example:443/any?x=1"), c));
    EXPECT_TRUE(KeltoDriverDownload::allowed(QUrl("https://ASSETS.example/any"), c));
    EXPECT_FALSE(KeltoDriverDownload::allowed(QUrl("https://code.example/o/r/other"), c));
    EXPECT_FALSE(KeltoDriverDownload::allowed(QUrl("https://u:p@assets.example/any"), c));
    EXPECT_FALSE(KeltoDriverDownload::allowed(QUrl("https://assets.example:8443/any"), c));
    EXPECT_FALSE(KeltoDriverDownload::allowed(QUrl("/relative"), c));
    EXPECT_FALSE(KeltoDriverDownload::allowed(QUrl("ftp://assets.example/any"), c));
}
