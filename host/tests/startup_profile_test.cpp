#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Whether the X server shows a window titled "Kelto" of the process `pid`:
// other tests start their own copies on the same server.
bool showsOwnWindow(qint64 pid) {
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(args.front(), args.mid(1));
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    static const QRegularExpression titled(QStringLiteral("^ *(0x[0-9a-f]+) \"Kelto\":"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression pidLine(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    auto windows = titled.globalMatch(run({"xwininfo", "-root", "-tree"}));
    while (windows.hasNext()) {
        const QString id = windows.next().captured(1);
        const auto owner = pidLine.match(run({"xprop", "-id", id, "_NET_WM_PID"}));
        if (!owner.hasMatch() || owner.captured(1).toLongLong() != pid) continue;
        if (run({"xwininfo", "-id", id}).contains("Map State: IsViewable")) return true;
    }
    return false;
}

struct Stage {
    QString name;
    double epochMs = 0;
    bool hasElapsed = false;
};

bool hasStage(const std::vector<Stage>& stages, const char* name) {
    return std::any_of(stages.begin(), stages.end(), [name](const Stage& s) { return s.name == name; });
}

// Starts Kelto under the X server with profiling on, reads its stages until
// the account's workspace is ready, then ends it with SIGTERM.
std::vector<Stage> runKelto(const QString& home, bool* windowShown, int* exitCode = nullptr) {
    QProcess kelto;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("KELTO_STARTUP_PROFILE", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    kelto.setProcessEnvironment(env);
    kelto.start(QCoreApplication::applicationDirPath() + "/Kelto", {});
    EXPECT_TRUE(kelto.waitForStarted(5000));
    std::vector<Stage> stages;
    QByteArray buffer;
    QElapsedTimer timer;
    timer.start();
    auto done = [&stages] {
        return hasStage(stages, "first_frame.rasterized") && hasStage(stages, "background_initialization.begin") &&
               hasStage(stages, "account_workspace.ready");
    };
    while (timer.elapsed() < 30000 && !done()) {
        if (!kelto.waitForReadyRead(200) && kelto.state() != QProcess::Running) break;
        buffer += kelto.readAllStandardError();
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            if (!line.startsWith('{')) continue;  // Qt's own warnings
            try {
                const Json j = parseJson(line);
                if (jsonread::string(j, "event") != "kelto_startup") continue;
                stages.push_back({jsonread::string(j, "stage"), jsonread::number(j, "epochMs", 0),
                                  jsonread::member(j, "elapsedMs") != nullptr});
            } catch (const FormatError&) {
                ADD_FAILURE() << "not a JSON line: " << line.toStdString();
            }
        }
    }
    // Its own window is on the X server under its title.
    *windowShown = showsOwnWindow(kelto.processId());
    kelto.terminate();  // SIGTERM: the interface ends its work, then Kelto exits 0
    const bool finished = kelto.waitForFinished(10000);
    EXPECT_TRUE(finished);
    if (!finished) kelto.kill();
    if (exitCode) *exitCode = kelto.exitStatus() == QProcess::NormalExit ? kelto.exitCode() : -1;
    return stages;
}

}  // namespace

class StartupProfile : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test runs Xvfb)";
    }
};

TEST_F(StartupProfile, NativeStagesThenInterfaceStagesAndTheWindowShows) {
    QTemporaryDir home;
    bool shown = false;
    int exitCode = -2;
    const auto stages = runKelto(home.path(), &shown, &exitCode);
    QStringList names;
    for (const auto& s : stages) names << s.name;
    ASSERT_GE(names.size(), 12) << names.join(", ").toStdString();
    // Without a saved session the workspace still gets ready, on no profile.
    EXPECT_EQ(QStringList(names.mid(10)).size(), 2);
    EXPECT_TRUE(names.mid(10).contains("background_initialization.begin"));
    EXPECT_TRUE(names.mid(10).contains("account_workspace.ready"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.local/share/WendrixFlutter/profiles"));
    EXPECT_EQ(exitCode, 0);
    names = names.mid(0, 10);
    EXPECT_EQ(names,
              (QStringList{"native.window", "native.lease_begin", "native.flutter_begin", "native.flutter_created",
                           "native.plugins_registered", "native.channels_ready", "interface.entry", "preferences.ready",
                           "first_frame.built", "first_frame.rasterized"}));
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].hasElapsed, i >= 6) << stages[i].name.toStdString();
        if (i > 0) {
            EXPECT_GE(stages[i].epochMs, stages[i - 1].epochMs);
        }
    }
    EXPECT_TRUE(shown);
}

TEST_F(StartupProfile, BadPreferencesOrLaunchColourNeverStopStartUp) {
    struct Case {
        QByteArray preferences;
        QByteArray launchBackground;
        bool asFolders;
    };
    const Case cases[] = {
        {"{corrupt", "#zzzzzz", false}, {"", "", false}, {"[1]", "\xFF\xFE\x00", false}, {"", "", true}};
    for (const auto& c : cases) {
        QTemporaryDir home;
        const QString data = home.path() + "/.local/share/WendrixFlutter";
        if (c.asFolders) {
            QDir().mkpath(data + "/preferences.json");
            QDir().mkpath(data + "/launch_background");
        } else {
            test::writeFile(data + "/preferences.json", c.preferences);
            test::writeFile(data + "/launch_background", c.launchBackground);
        }
        bool shown = false;
        const auto stages = runKelto(home.path(), &shown);
        ASSERT_FALSE(stages.empty());
        EXPECT_TRUE(hasStage(stages, "first_frame.rasterized")) << c.preferences.toStdString();
        EXPECT_TRUE(shown);
    }
}
