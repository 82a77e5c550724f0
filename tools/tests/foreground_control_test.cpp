// The foreground-control tool as its caller sees it: real processes, the
// lease folder under a throwaway home, the login manager on a private bus.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>

#include "tools/kelto_tool_json.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

const QString kFolder = QStringLiteral("/.local/share/ai.zemtrel.wendrix/foreground-control");

QString tool() { return program(QStringLiteral("kelto-foreground-control")); }

QString leaseFolder(const TempHome& home) { return home.path() + kFolder; }

// Runs the tool to its end; every run answers with sorted compact lines,
// status 0 and nothing on standard error.
QList<Json> run(const QStringList& arguments, const QByteArray& input = {}, bool closeInput = true) {
    ChildOptions options;
    options.keepInputOpen = true;
    Child child(tool(), arguments, options);
    if (!input.isEmpty()) child.write(input);
    if (closeInput) child.closeInput();
    const ChildResult result = child.wait();
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QByteArray());
    EXPECT_TRUE(linesAreSortedCompact(result.out)) << result.out.constData();
    return jsonLines(result.out);
}

Json only(const QList<Json>& lines) {
    EXPECT_EQ(lines.size(), 1);
    return lines.value(0);
}

QString stateOf(const Json& line) { return jsonToQString(line.value("state", std::string())); }

QString inspect() { return stateOf(only(run({R"({"operation":"inspect"})"}))); }

Json failure(const char* code) { return Json{{"error", code}, {"ok", false}, {"version", 1}}; }

}  // namespace

class ForegroundControl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_logind.started()); }
    TempHome m_home;
    LogindStandin m_logind;
};

TEST_F(ForegroundControl, AcquireHoldsTheLeaseUntilTheRightCompleteLine) {
    ChildOptions options;
    options.keepInputOpen = true;
    Child holder(tool(), {R"({"operation":"acquire"})"}, options);
    ASSERT_TRUE(holder.waitForLines(1));
    const QByteArray first = holder.output();
    const Json acquired = jsonLines(first).value(0);
    EXPECT_EQ(stateOf(acquired), "acquired");
    const QString token = jsonToQString(acquired.value("token", std::string()));
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(token).hasMatch())
        << token.toStdString();
    EXPECT_EQ(first, tooljson::encode(acquired) + '\n');

    // Meanwhile the folder is busy to everyone: this tool and flock(1) alike.
    EXPECT_EQ(inspect(), "busy");
    const QString lock = leaseFolder(m_home) + "/startup.lock";
    EXPECT_EQ(runChild("flock", {"-n", lock, "true"}).exitCode, 1);

    const QString marker = leaseFolder(m_home) + "/input-state.json";
    EXPECT_EQ(
        readFile(marker),
        QStringLiteral(R"({"owner_pid":%1,"schema":1,"token":"%2"})").arg(holder.processId()).arg(token).toUtf8());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(marker).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    holder.write(R"({"operation":"complete","token":")" + token.toUtf8() + "\"}\n");
    const ChildResult result = holder.wait();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QByteArray());
    const auto lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], (Json{{"ok", true}, {"state", "released"}, {"token", token.toStdString()}, {"version", 1}}));
    EXPECT_TRUE(linesAreSortedCompact(result.out));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(inspect(), "idle");
    EXPECT_EQ(runChild("flock", {"-n", lock, "true"}).exitCode, 0);
}

TEST_F(ForegroundControl, AKilledHolderLeavesAnInterruptedLeaseUntilRecovered) {
    ChildOptions options;
    options.keepInputOpen = true;
    {
        Child holder(tool(), {R"({"operation":"acquire"})"}, options);
        ASSERT_TRUE(holder.waitForLines(1));
        ::kill(pid_t(holder.processId()), SIGKILL);
        holder.wait();
    }
    EXPECT_EQ(inspect(), "interrupted");
    EXPECT_EQ(only(run({R"({"operation":"acquire"})"})), failure("desktop_foreground_interrupted"));

    // Recovery waits while the driver runs from inside its bundle.
    const QString driver =
        m_home.path() + "/.local/share/ai.zemtrel.wendrix/Applications/CuaDriver.app/Contents/MacOS/cua-driver";
    QDir().mkpath(QFileInfo(driver).path());
    ASSERT_TRUE(QFile::copy("/bin/sleep", driver));
    {
        Child running(driver, {"30"});
        ASSERT_TRUE(spinUntil(
            [&] {
                return QFileInfo(QStringLiteral("/proc/%1/exe").arg(running.processId())).canonicalFilePath() ==
                       QFileInfo(driver).canonicalFilePath();
            },
            5000));
        EXPECT_EQ(only(run({R"({"operation":"recover","confirmed":true})"})),
                  failure("desktop_foreground_driver_running"));
        EXPECT_EQ(inspect(), "interrupted");
    }
    EXPECT_EQ(only(run({R"({"operation":"recover","confirmed":true})"})),
              (Json{{"ok", true}, {"state", "recovered"}, {"version", 1}}));
    EXPECT_EQ(inspect(), "idle");
}

TEST_F(ForegroundControl, BadRequestsAndBadCompleteLinesAreRefused) {
    const QByteArray padded = QByteArray(R"({"operation":"status"})").leftJustified(1025, ' ');
    struct Case {
        const char* name;
        QStringList arguments;
        Json expected;
    };
    const Case requests[] = {
        {"no argument", {}, failure("desktop_foreground_invalid_request")},
        {"two arguments",
         {R"({"operation":"status"})", R"({"operation":"status"})"},
         failure("desktop_foreground_invalid_request")},
        {"empty", {""}, failure("desktop_foreground_invalid_request")},
        {"array", {"[1]"}, failure("desktop_foreground_invalid_request")},
        {"1025 bytes", {QString::fromUtf8(padded)}, failure("desktop_foreground_invalid_request")},
        {"1024 bytes",
         {QString::fromUtf8(padded.left(1024))},
         Json{{"coordinator", "foreground-lease"}, {"ok", true}, {"state", "ready"}, {"version", 1}}},
        {"extra key", {R"({"operation":"status","extra":1})"}, failure("desktop_foreground_invalid_request")},
        {"unknown operation", {R"({"operation":"complete"})"}, failure("desktop_foreground_invalid_request")},
        {"operation not a string", {R"({"operation":1})"}, failure("desktop_foreground_invalid_request")},
        {"recover without confirmed", {R"({"operation":"recover"})"}, failure("desktop_foreground_invalid_request")},
        {"confirmed false",
         {R"({"operation":"recover","confirmed":false})"},
         failure("desktop_foreground_confirmation_required")},
        {"confirmed 1",
         {R"({"operation":"recover","confirmed":1})"},
         failure("desktop_foreground_confirmation_required")},
    };
    for (const auto& c : requests) {
        EXPECT_EQ(only(run(c.arguments)), c.expected) << c.name;
    }
    // None of them touched the lease folder.
    EXPECT_FALSE(QFileInfo::exists(leaseFolder(m_home)));

    struct Line {
        const char* name;
        QByteArray input;
    };
    const Line lines[] = {
        {"another token", R"({"operation":"complete","token":"00000000-0000-0000-0000-000000000000"})"
                          "\n"},
        {"513 bytes", QByteArray(513, 'x') + "\n"},
        {"end of input", ""},
        {"no line feed", R"({"operation":"complete"})"},
        {"extra key", R"({"operation":"complete","token":"x","more":1})"
                      "\n"},
    };
    for (const auto& l : lines) {
        TempHome home;
        const auto out = run({R"({"operation":"acquire"})"}, l.input);
        ASSERT_EQ(out.size(), 2) << l.name;
        EXPECT_EQ(stateOf(out[0]), "acquired") << l.name;
        EXPECT_EQ(out[1], failure("desktop_foreground_invalid_request")) << l.name;
        EXPECT_EQ(inspect(), "interrupted") << l.name;
    }
}

TEST_F(ForegroundControl, ALockedOrMissingSessionRefusesAcquireOnly) {
    m_logind.send("locked true");
    EXPECT_EQ(only(run({R"({"operation":"acquire"})"})), failure("desktop_session_unavailable"));
    EXPECT_FALSE(QFileInfo::exists(leaseFolder(m_home)));
    EXPECT_EQ(stateOf(only(run({R"({"operation":"status"})"}))), "ready");
    EXPECT_EQ(inspect(), "idle");

    m_logind.send("locked false");
    m_logind.send("no-session");
    EXPECT_EQ(only(run({R"({"operation":"acquire"})"})), failure("desktop_session_unavailable"));
}

TEST_F(ForegroundControl, InvalidMarkersMakeEveryOperationUnavailable) {
    const QString folder = leaseFolder(m_home);
    const QString marker = folder + "/input-state.json";
    const QByteArray token = "\"token\":\"6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05\"";
    struct Case {
        const char* name;
        QByteArray content;
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {"valid", "{\"owner_pid\":12,\"schema\":1," + token + "}", 0600, "interrupted"},
        {"largest pid, lower-case token", "{\"owner_pid\":2147483647,\"schema\":1.0," + token.toLower() + "}", 0600,
         "interrupted"},
        {"schema true", "{\"owner_pid\":12,\"schema\":true," + token + "}", 0600, nullptr},
        {"schema 2", "{\"owner_pid\":12,\"schema\":2," + token + "}", 0600, nullptr},
        {"pid 0", "{\"owner_pid\":0,\"schema\":1," + token + "}", 0600, nullptr},
        {"pid 1.5", "{\"owner_pid\":1.5,\"schema\":1," + token + "}", 0600, nullptr},
        {"pid 2147483648", "{\"owner_pid\":2147483648,\"schema\":1," + token + "}", 0600, nullptr},
        {"pid as text", "{\"owner_pid\":\"12\",\"schema\":1," + token + "}", 0600, nullptr},
        {"fourth key", "{\"owner_pid\":12,\"schema\":1,\"x\":0," + token + "}", 0600, nullptr},
        {"token not a UUID", "{\"owner_pid\":12,\"schema\":1,\"token\":\"{6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05}\"}",
         0600, nullptr},
        {"empty", "", 0600, nullptr},
        {"1025 bytes", ("{\"owner_pid\":12,\"schema\":1," + token + "}").leftJustified(1025, ' '), 0600, nullptr},
        {"1024 bytes", ("{\"owner_pid\":12,\"schema\":1," + token + "}").leftJustified(1024, ' '), 0600, "interrupted"},
        {"mode 0644", "{\"owner_pid\":12,\"schema\":1," + token + "}", 0644, nullptr},
    };
    const QByteArray native = QFile::encodeName(marker);
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        writeFile(marker, c.content);
        ::chmod(native.constData(), mode_t(c.mode));
        if (c.expected) {
            EXPECT_EQ(inspect(), c.expected) << c.name;
            continue;
        }
        for (const char* request : {R"({"operation":"inspect"})", R"({"operation":"acquire"})",
                                    R"({"operation":"recover","confirmed":true})"}) {
            EXPECT_EQ(only(run({request})), failure("desktop_foreground_unavailable")) << c.name << " " << request;
        }
        // Never repaired or removed.
        EXPECT_EQ(readFile(marker), c.content) << c.name;
    }

    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeFile(folder + "/target", "{\"owner_pid\":12,\"schema\":1," + token + "}");
    ::chmod(QFile::encodeName(folder + "/target").constData(), 0600);
    QFile::link(folder + "/target", marker);
    EXPECT_EQ(only(run({R"({"operation":"inspect"})"})), failure("desktop_foreground_unavailable")) << "symlink";
}
