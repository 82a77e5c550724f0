/*
 * Checks how a second copy is held back by the lease, from a single window up to the whole
 * program. A child process holds the lease while a real coordinator and window run here, so
 * admission meets a real conflict and retries can be driven through the block view. Peer filtering
 * runs on a made-up list of applications. The last test starts two real programs in one temporary
 * home and follows them through the stage lines they write to standard error.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "engine/json_read.h"
#include "engine/testing/test_support.h"
#include "host/kelto_application_instance.h"
#include "host/kelto_startup_block_view.h"
#include "host/main_flutter_window.h"

using namespace kelto;

namespace {

// Spends the whole time even when idle: processEvents() returns once no event is pending, so the
// loop calls it again until `ms` have passed.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A child process that holds the lease until its input closes.
struct LeaseHolder {
    QProcess process;
    // Returns once the helper has reported "held", so a coordinator used afterwards meets a lease
    // that is already taken.
    explicit LeaseHolder(const QString& dir) {
        process.start(QCoreApplication::applicationDirPath() + "/host_test_helper", {"lease", dir});
        EXPECT_TRUE(process.waitForReadyRead(10000));
        EXPECT_EQ(process.readLine().trimmed(), "held");
    }
    // Waits for the helper to exit and not just for its input to close, so the lease is free when
    // this returns.
    void release() {
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
    }
    // Covers a test that leaves early through an ASSERT; after an explicit release() the process
    // is no longer running and nothing is done.
    ~LeaseHolder() {
        if (process.state() != QProcess::NotRunning) release();
    }
};

// Both pointers are captured as they are, so they must outlive the window that holds these steps.
// The counter shows whether start-up got past admission, since a blocked start must not create the
// platform host.
MainFlutterWindow::Steps stepsWith(KeltoInstanceCoordinator* coordinator, int* platformHosts) {
    MainFlutterWindow::Steps steps;
    steps.admission = [coordinator] { return coordinator->acquire().blocked; };
    steps.showBlockView = [](MainFlutterWindow* w, const QString& text) {
        KeltoStartupBlockViewController::show(w, text);
    };
    steps.createPlatformHost = [platformHosts](Messenger*, PlatformViewRegistry*, QWidget*) { ++*platformHosts; };
    return steps;
}

}  // namespace

TEST(Admission, BlockViewWhileAnotherProcessHoldsTheLeaseThenRetryAdmits) {
    struct Case {
        const char* name;
        bool pressReturn;
    };
    // Both ways of retrying start from a fresh folder, lease and window, so the second round owes
    // nothing to the first.
    for (const Case c : {Case{"click", false}, Case{"return", true}}) {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/ai.zemtrel.wendrix";
        LeaseHolder holder(dir);
        KeltoInstanceCoordinator coordinator(dir, {});
        int hosts = 0;
        MainFlutterWindow window(InterfaceLibrary::defaultPath(), stepsWith(&coordinator, &hosts));
        window.awakeFromNib();
        window.show();
        pump(100);
        auto* block = qobject_cast<KeltoStartupBlockViewController*>(window.blockView());
        ASSERT_NE(block, nullptr) << c.name;
        EXPECT_FALSE(window.started());
        // No messenger and no platform host: a refused start stops before the engine is created.
        EXPECT_EQ(window.messenger(), nullptr);
        EXPECT_EQ(hosts, 0);
        EXPECT_EQ(block->explanation(), KeltoInstanceCoordinator::kBusyText);
        EXPECT_EQ(block->findChild<QLabel*>("explanation")->text(), KeltoInstanceCoordinator::kBusyText);
        EXPECT_EQ(block->retryButton()->text(), QStringLiteral("重试启动"));
        EXPECT_EQ(block->quitButton()->text(), QStringLiteral("退出本次启动"));
        if (!c.pressReturn) {
            const QString png = test::artifactDir("host_admission") + "/block_view.png";
            EXPECT_TRUE(window.grab().save(png)) << png.toStdString();
            // Still held: a retry shows a fresh block view.
            block->retryButton()->click();
            pump(50);
            EXPECT_FALSE(window.started());
            EXPECT_NE(window.blockView(), nullptr);
            // The retry may have replaced the view, so the old pointer is not used again.
            block = qobject_cast<KeltoStartupBlockViewController*>(window.blockView());
        }
        holder.release();
        if (c.pressReturn) {
            // Sent straight to the block view, so the result does not depend on which widget has
            // the focus.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(block, &press);
        } else {
            block->retryButton()->click();
        }
        pump(50);
        EXPECT_TRUE(window.started()) << c.name;
        EXPECT_EQ(window.blockView(), nullptr);
        // One host, although the click round pressed retry twice: the refused retry created none.
        EXPECT_EQ(hosts, 1);
    }
}

TEST(Admission, BlockViewColumnIsAtMost560WideAndKeeps32FromEitherSide) {
    // Long enough to wrap at each width below, so the height check has several lines to measure.
    KeltoStartupBlockViewController view(QString(300, QChar(0x957F)), {});
    view.QWidget::show();  // the static show() makes a window's block view
    auto* explanation = view.findChild<QLabel*>("explanation");
    struct Case {
        int viewWidth;
        int columnWidth;
    };
    // The column is the view's width less 32 on either side, capped at 560: 500 - 64 = 436, while
    // 1280 - 64 = 1216 is cut to 560. At 624 both rules give exactly 560. The repeated 500 checks
    // that the column shrinks again after it has grown.
    for (const Case c : {Case{1280, 560}, Case{500, 436}, Case{624, 560}, Case{500, 436}}) {
        view.resize(c.viewWidth, 720);
        pump(30);
        const QRect column = view.column()->geometry();
        EXPECT_EQ(column.width(), c.columnWidth) << c.viewWidth;
        EXPECT_EQ(column.center().x(), view.rect().center().x()) << c.viewWidth;
        EXPECT_GE(column.left(), 32) << c.viewWidth;
        EXPECT_EQ(explanation->width(), c.columnWidth) << c.viewWidth;
        // All of the wrapped text fits.
        EXPECT_GE(explanation->height(), explanation->heightForWidth(c.columnWidth)) << c.viewWidth;
    }
    EXPECT_TRUE(view.grab().save(test::artifactDir("host_admission") + "/block_view_narrow.png"));
}

TEST(Admission, PeerRulesDropThisProcessAndTerminatedCopies) {
    struct Source : RunningApplicationSource {
        std::vector<RunningApplication> running(const QString& id) const override {
            if (id == "former") {
                return {{10, false, "Old Kelto", std::nullopt},
                        {11, false, std::nullopt, 2},
                        {12, true, "Gone", std::nullopt},
                        {99, false, "Me", std::nullopt},
                        {13, false, "New", 1}};
            }
            if (id == "own") return {{14, false, QString(), std::nullopt}};
            return {};
        }
    } source;
    // "former" is given twice, yet its copies come back once. Of its five, 12 is dropped as
    // terminated and 99 as this process. Copies 11 and 14 have a missing and an empty name, and
    // both are called "Kelto". Of the participation values, 1 counts; 2 and none do not.
    const auto peers = KeltoApplicationInstance::findPeers(source, {"former", "own", "former"}, 99);
    QStringList names;
    QList<bool> participates;
    for (const auto& p : peers) {
        names << p.name;
        participates << p.participates;
    }
    EXPECT_EQ(names, (QStringList{"Old Kelto", "Kelto", "New", "Kelto"}));
    EXPECT_EQ(participates, (QList<bool>{false, false, true, false}));
    // A missing value and "0" both give the fixed identity; "1" gives the program's own.
    EXPECT_EQ(KeltoApplicationInstance::identityFor(std::nullopt), "ai.zemtrel.wendrix");
    EXPECT_EQ(KeltoApplicationInstance::identityFor(QByteArray("0")), "ai.zemtrel.wendrix");
    EXPECT_EQ(KeltoApplicationInstance::identityFor(QByteArray("1")), KeltoApplicationInstance::ownIdentity());
}

TEST(Admission, SecondRealProgramStopsAtTheLeaseAndNeverLoadsTheInterface) {
    if (qEnvironmentVariable("DISPLAY").isEmpty()) GTEST_SKIP() << "needs the X server that scripts/test provides";
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh home without the XDG overrides puts both programs on the same data folder, and so on
    // the same lease, away from the user's own. The lock file checked at the end confirms the
    // place.
    env.insert("HOME", home.path());
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.remove("KELTO_EXPERIMENT_LOCAL_PREVIEW");
    env.insert("KELTO_STARTUP_PROFILE", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString program = QCoreApplication::applicationDirPath() + "/Kelto";

    // Collects stage names until `last` appears, the time is up or the process has ended. Output
    // arrives in pieces, so an unfinished line stays in the buffer until its newline comes, and
    // lines that are not JSON objects are skipped. With a `last` that no stage has, it listens for
    // the whole time.
    auto stagesUntil = [](QProcess& p, const QString& last, int ms) {
        QStringList stages;
        QByteArray buffer;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !stages.contains(last)) {
            if (!p.waitForReadyRead(100) && p.state() != QProcess::Running) break;
            buffer += p.readAllStandardError();
            qsizetype nl;
            while ((nl = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(nl);
                buffer.remove(0, nl + 1);
                if (!line.startsWith('{')) continue;
                const Json j = parseJson(line);
                if (jsonread::string(j, "event") == "kelto_startup") stages << jsonread::string(j, "stage");
            }
        }
        return stages;
    };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first program must be this far along before the second starts, or the two would race for
    // the lease.
    EXPECT_TRUE(stagesUntil(first, "native.channels_ready", 20000).contains("native.channels_ready"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    // Give a wrongly admitted start every chance to go on.
    const QStringList stages = stagesUntil(second, "never", 3000);
    EXPECT_EQ(stages, (QStringList{"native.window", "native.lease_begin"}));
    EXPECT_EQ(second.state(), QProcess::Running);
    // The maps list shows each library mapped into a process. Finding libApp.so in the first
    // program proves that its absence from the second means something.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(second.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libApp.so"));
    QFile firstMaps(QStringLiteral("/proc/%1/maps").arg(first.processId()));
    ASSERT_TRUE(firstMaps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(firstMaps.readAll().contains("libApp.so"));
    EXPECT_TRUE(QFile::exists(home.path() + "/.local/share/ai.zemtrel.wendrix/startup.lock"));

    for (QProcess* p : {&second, &first}) {
        p->terminate();
        if (!p->waitForFinished(5000)) p->kill();
    }
}
