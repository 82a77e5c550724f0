// The diagnostics host on a throwaway folder and a manual clock, driven
// through its channel as the interface drives it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "engine/clock.h"
#include "engine/json.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"
#include "host/kelto_diagnostics_host.h"
#include "host/tests/channel_test_support.h"

using namespace kelto;

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

using test::ChannelAnswer;

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_dir.path() + "/WendrixFlutter/diagnostics";
        make();
    }

    void make() {
        KeltoDiagnosticsHost::Options options;
        options.folder = m_folder;
        options.build = "local";
        options.clock = &m_clock;
        m_messenger = std::make_unique<Messenger>();
        m_host = std::make_unique<KeltoDiagnosticsHost>(options);
        m_host->registerChannel(m_messenger.get());
    }

    ChannelAnswer call(const QString& method, const Json& arguments = nullptr) {
        return test::callChannel(*m_messenger, "kelto/diagnostics", method, arguments);
    }

    ChannelAnswer capture(const QString& message, const char* kind = "dart_error", const Json& stack = "at main") {
        return call("capture", Json{{"kind", kind}, {"message", qStringToJson(message)}, {"stack", stack}});
    }

    // The id of a written event, else what was answered.
    static QString idOf(const ChannelAnswer& answer) {
        return answer.value && answer.value->is_string() ? jsonToQString(answer.value->get<std::string>())
                                                         : answer.code;
    }

    QString pending() const { return m_folder + "/pending"; }

    QTemporaryDir m_dir;
    QString m_folder;
    ManualClock m_clock{1'700'000'000'500'000};
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<KeltoDiagnosticsHost> m_host;
};

const QRegularExpression kUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

}  // namespace

TEST_F(Diagnostics, ACaptureIsAPrivatePendingEventFile) {
    const ChannelAnswer answer = capture("boom password=hunter2 at /Users/ada/app", "flutter_error", 42);
    const QString id = idOf(answer);
    ASSERT_TRUE(kUpperUuid.match(id).hasMatch()) << id.toStdString();
    const QString file = pending() + "/" + id + ".json";
    const Json record = parseJson(test::readFile(file));
    EXPECT_EQ(record, (Json{{"event",
                             {{"schema_version", 1},
                              {"event_id", qStringToJson(id)},
                              {"kind", "flutter_error"},
                              {"app_version", "1.0.0_preview"},
                              {"app_build", "local"},
                              {"platform", "macos"},
                              {"occurred_at", "2023-11-14T22:13:20Z"},
                              {"source", "flutter_host"},
                              {"message", "boom [redacted] at /Users/[user]/app"},
                              {"stack", ""}}},
                            {"attempts", 0},
                            {"next_at", 0}}));
    EXPECT_EQ(test::fileMode(file), 0600);
    EXPECT_EQ(test::fileMode(pending()), 0700);
    EXPECT_EQ(test::fileMode(m_folder), 0700);
    // No temporary file is left beside it.
    EXPECT_EQ(entries(pending()), QStringList{id + ".json"});
}

TEST_F(Diagnostics, RepeatsCoalesceForAMinute) {
    const QString first = idOf(capture("same"));
    EXPECT_TRUE(kUpperUuid.match(first).hasMatch());
    m_clock.advance(10000);
    EXPECT_EQ(capture("same").value, Json("coalesced"));
    // Another stack is another error.
    EXPECT_TRUE(kUpperUuid.match(idOf(capture("same", "dart_error", "at other"))).hasMatch());
    // The time is not renewed by the coalesced one: 61 s after the first.
    m_clock.advance(51000);
    const QString again = idOf(capture("same"));
    EXPECT_TRUE(kUpperUuid.match(again).hasMatch());
    EXPECT_NE(again, first);
    EXPECT_EQ(entries(pending()).size(), 3);
}

TEST_F(Diagnostics, ThirtyCapturesAMinute) {
    QStringList ids;
    for (int i = 0; i < 31; ++i) {
        m_clock.advance(1000);
        ids << idOf(capture(QStringLiteral("error %1").arg(i)));
    }
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(kUpperUuid.match(ids[i]).hasMatch()) << i;
    EXPECT_EQ(ids[30], "rate_limited");
    EXPECT_EQ(capture("one more").value, Json("rate_limited"));
    EXPECT_EQ(entries(pending()).size(), 30);
    // The window began when the host was made: 60 s after that, a new one.
    m_clock.advance(60000 - 31000 - 1);
    EXPECT_EQ(capture("still limited").value, Json("rate_limited"));
    m_clock.advance(1);
    EXPECT_TRUE(kUpperUuid.match(idOf(capture("a new window"))).hasMatch());
}

TEST_F(Diagnostics, AFailedWriteStillCountsAndCoalesces) {
    // A file where the pending folder belongs (permissions do not stop root).
    QDir().mkpath(m_folder);
    test::writeFile(pending(), "not a folder");
    const ChannelAnswer failed = capture("disk trouble");
    EXPECT_EQ(failed.code, "diagnostic_write_failed");
    EXPECT_EQ(failed.message, "诊断暂未保存");
    EXPECT_FALSE(failed.value);
    EXPECT_EQ(capture("disk trouble").value, Json("coalesced"));
    EXPECT_EQ(entries(m_folder), QStringList{"pending"});
}

TEST_F(Diagnostics, OnlyCapturesOfTheThreeKindsAreAnswered) {
    const std::pair<const char*, Json> calls[] = {
        {"capture", nullptr},
        {"capture", Json::object()},
        {"capture", Json::array({"dart_error"})},
        {"capture", Json{{"kind", 1}, {"message", "m"}}},
        {"capture", Json{{"kind", "native_error"}, {"message", "m"}}},
        {"capture", Json{{"kind", "Dart_Error"}, {"message", "m"}}},
        {"report", Json{{"kind", "dart_error"}, {"message", "m"}}},
    };
    for (const auto& [method, arguments] : calls) {
        EXPECT_TRUE(call(method, arguments).notImplemented) << method << " " << arguments.dump();
    }
    EXPECT_FALSE(QFileInfo::exists(m_folder));
    // The three kinds; a message or stack that is missing or no text is empty.
    const QString id = idOf(call("capture", Json{{"kind", "dart_error"}, {"message", {{"a", 1}}}, {"stack", 7}}));
    const Json event = parseJson(test::readFile(pending() + "/" + id + ".json"))["event"];
    EXPECT_EQ(event["message"], "");
    EXPECT_EQ(event["stack"], "");
    for (const char* kind : {"flutter_error", "runtime_error"}) {
        EXPECT_TRUE(kUpperUuid.match(idOf(call("capture", Json{{"kind", kind}}))).hasMatch()) << kind;
    }
}

TEST_F(Diagnostics, WithoutARuntimeThereIsNoSessionAndCleanExitStillAnswers) {
    // A resource folder without KeltoRuntime, then one whose node is missing.
    for (const bool withScript : {false, true}) {
        QTemporaryDir resources;
        if (withScript) {
            QDir().mkpath(resources.path() + "/KeltoRuntime/runtime/bridge");
            QFile::link(test::sourceDir() + "/standins/diagnostics-watcher/desktop_diagnostics.mjs",
                        resources.path() + "/KeltoRuntime/runtime/bridge/desktop_diagnostics.mjs");
        }
        KeltoDiagnosticsHost::Options options;
        options.folder = m_folder;
        options.resources = resources.path();
        options.clock = &m_clock;
        KeltoDiagnosticsHost host(options);
        Messenger messenger;
        host.registerChannel(&messenger);
        host.start();
        EXPECT_EQ(test::await(messenger.send(ChannelSide::Interface, "kelto/diagnostics", "cleanExit", nullptr)),
                  Json(true));
        host.markCleanAndWait();
        EXPECT_FALSE(host.started());
        EXPECT_FALSE(QFileInfo::exists(m_folder));
    }
}

TEST_F(Diagnostics, TheSessionFileAndItsCleanMark) {
    QTemporaryDir resources;
    const QString runtime = resources.path() + "/KeltoRuntime";
    QDir().mkpath(runtime + "/bin");
    QDir().mkpath(runtime + "/runtime/bridge");
    QFile::link("/usr/bin/node", runtime + "/bin/node");
    QFile::link(test::sourceDir() + "/standins/diagnostics-watcher/desktop_diagnostics.mjs",
                runtime + "/runtime/bridge/desktop_diagnostics.mjs");
    KeltoDiagnosticsHost::Options options;
    options.folder = m_folder;
    options.resources = resources.path();
    options.build = "build-7";
    options.home = m_dir.path();
    options.temporary = "/tmp";
    options.clock = &m_clock;
    KeltoDiagnosticsHost host(options);
    Messenger messenger;
    host.registerChannel(&messenger);
    host.start();
    host.start();  // once only
    const QString session = m_folder + "/sessions/" + host.session() + ".json";
    ASSERT_TRUE(test::spinUntil([&] { return host.started(); }));
    EXPECT_TRUE(kUpperUuid.match(host.session()).hasMatch());
    EXPECT_EQ(parseJson(test::readFile(session)), (Json{{"session_id", qStringToJson(host.session())},
                                                        {"pid", QCoreApplication::applicationPid()},
                                                        {"started_at", 1700000000500.0},
                                                        {"app_build", "build-7"}}));
    EXPECT_EQ(test::fileMode(session), 0600);
    EXPECT_EQ(entries(m_folder + "/sessions"), QStringList{host.session() + ".json"});
    // The watcher was started once and told about this session.
    const QString record = m_folder + "/standin-watcher/" + host.session() + ".json";
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(record); }));
    EXPECT_EQ(entries(m_folder + "/standin-watcher").size(), 1);

    EXPECT_EQ(test::await(messenger.send(ChannelSide::Interface, "kelto/diagnostics", "cleanExit", nullptr)),
              Json(true));
    EXPECT_EQ(parseJson(test::readFile(session)).value("clean", false), true);
    // A session file that is no object is left alone.
    test::writeFile(session, "[1]");
    host.markCleanAndWait();
    EXPECT_EQ(test::readFile(session), "[1]");
}

TEST_F(Diagnostics, WithoutAFolderCapturesFailAndNothingIsWritten) {
    KeltoDiagnosticsHost::Options options;
    options.clock = &m_clock;
    KeltoDiagnosticsHost host(options);
    Messenger messenger;
    host.registerChannel(&messenger);
    EXPECT_EQ(test::callChannel(messenger, "kelto/diagnostics", "capture", Json{{"kind", "dart_error"}}).code,
              "diagnostic_write_failed");
}

TEST(DiagnosticsRedaction, SecretsAndUserNamesAreMasked) {
    const QString longText = QString(2001, QLatin1Char('a'));
    const QString jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const std::pair<QString, QString> cases[] = {
        {"password=hunter2, next", "[redacted], next"},
        {"PASSWORD : hunter2;rest", "[redacted];rest"},
        {"api-key:abc def", "[redacted] def"},
        {"api_key=1 apikey=2 Api-Key=3", "[redacted] [redacted] [redacted]"},
        {"access_token=a refresh-token=b accesstoken=c", "[redacted] [redacted] [redacted]"},
        {"cookie=sid=1;x", "[redacted];x"},
        {"Bearer abc.def ghi", "[redacted] ghi"},
        {"bearer\tabc", "[redacted]"},
        // The token of an Authorization header, not only the word "Bearer".
        {"Authorization: Bearer abc123 tail", "[redacted] tail"},
        {"authorization=xyz", "[redacted]"},
        {"token " + jwt + " end", "token [redacted] end"},
        {"EYJa.b.c", "[redacted]"},
        {"key sk-live_123-abc.", "key [redacted]."},
        {"SK-UPPER", "[redacted]"},
        {"zmt_ak_9f8e-7d x", "[redacted] x"},
        {"zmt_akx", "zmt_akx"},
        {"/Users/ada/Projects/a.txt and /Users/bob", "/Users/[user]/Projects/a.txt and /Users/[user]"},
        {"/home/ada/.config/x", "/home/[user]/.config/x"},
        {"/homework/x /Users/", "/homework/x /Users/"},
        // U+3000 ends a value as any white space does.
        {QString::fromUtf8("password=秘密\xE3\x80\x80后"), QString::fromUtf8("[redacted]\xE3\x80\x80后")},
        {"plain text", "plain text"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(KeltoDiagnosticsHost::redact(qStringToJson(input), 2000), expected) << input.toStdString();
    }
    EXPECT_EQ(KeltoDiagnosticsHost::redact(qStringToJson(longText), 2000), longText.left(2000));
    EXPECT_EQ(KeltoDiagnosticsHost::redact(Json(5), 2000), "");
    EXPECT_EQ(KeltoDiagnosticsHost::redact(Json(), 2000), "");
    // Redacted whole, then cut: a token reaching past the limit is still masked.
    // (Cut first, the token would lose its last part and pass unmasked.)
    const QString cutToken = QString(1980, QLatin1Char('x')) + " " + jwt;
    EXPECT_EQ(KeltoDiagnosticsHost::redact(qStringToJson(cutToken), 2000),
              QString(1980, QLatin1Char('x')) + " [redacted]");
    // The limit counts user-perceived characters.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");  // one flag, four units
    EXPECT_EQ(KeltoDiagnosticsHost::redact(qStringToJson(flag.repeated(3)), 2), flag.repeated(2));
}
