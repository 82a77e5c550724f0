/*
 * Runs ProcessJorvTransport against a child process started from a test runtime folder, and checks
 * how it is launched, how its output becomes JSON messages and how the stream ends. Service
 * launches the process, installs the handlers and collects what they deliver; tests wait on those
 * fields with spinUntil, since delivery is asynchronous. Requests tell the process what to write,
 * and the runtime folder's log tells what it saw. Broken output gives one error and then the end,
 * while a close or an exit gives the end alone.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// A launched stand-in and what its transport delivered.
struct Service {
    // Declared before the transport and so destroyed after it: the folder stays in place while the
    // transport goes.
    test::JorvRuntimeFolder runtime;
    std::unique_ptr<JorvTransport> transport;
    std::vector<Json> messages;
    QStringList errors;
    bool ended = false;

    Service() {
        transport = test::await(ProcessJorvTransport::launch(runtime.path()));
        // The handlers capture this, so a Service must stay where it was built.
        JorvTransportHandlers handlers;
        handlers.message = [this](Json m) { messages.push_back(std::move(m)); };
        handlers.error = [this](const JorvFailure& f) { errors << f.code(); };
        handlers.end = [this] { ended = true; };
        transport->listen(std::move(handlers));
    }
    // Waits until the request is sent, not until it is answered. The reply carries the id "t" and
    // arrives in messages like other output.
    void send(const QString& method, Json params) {
        test::await(transport->send(Json{{"id", "t"}, {"method", method.toStdString()}, {"params", params}}));
    }
};

}  // namespace

TEST(ProcessJorvTransport, AMissingNodeOrScriptIsNotBundled) {
    // The first pair leaves out node, the second the script, so either one missing is enough to
    // refuse the launch.
    for (const auto& [node, script] : {std::pair{false, true}, std::pair{true, false}}) {
        test::JorvRuntimeFolder runtime(node, script);
        try {
            test::await(ProcessJorvTransport::launch(runtime.path()));
            ADD_FAILURE() << "launched";
        } catch (const JorvFailure& failure) {
            EXPECT_EQ(failure.toString(), "JORV_NOT_BUNDLED: 当前应用包未包含 JORV 运行服务。");
        }
    }
}

TEST(ProcessJorvTransport, StartsTheScriptInTheRuntimeFolderWithOnlyPathAndLang) {
    Service service;
    service.send(QStringLiteral("standin.echo"), Json{{"a", "你好"}});
    ASSERT_TRUE(test::spinUntil([&] { return !service.messages.empty(); }));
    EXPECT_EQ(dumpJson(service.messages[0]), R"({"id":"t","ok":true,"value":{"a":"你好"}})");
    const Json start = service.runtime.log().at(0)["start"];
    const QString root = service.runtime.path();
    EXPECT_EQ(start["cwd"], root.toStdString());
    EXPECT_EQ(dumpJson(start["argv"]), dumpJson(Json::array({(root + "/JorvRuntime/jorv/service.mjs").toStdString()})));
    // Exactly two variables: nothing of the test's own environment may reach the process.
    EXPECT_EQ(start["env"].size(), 2u);
    EXPECT_EQ(start["env"]["PATH"], (root + "/bin:/usr/bin:/bin").toStdString());
    EXPECT_EQ(start["env"]["LANG"], "en_US.UTF-8");
    // Closed before the log's last entry is read, because the process writes that entry when its
    // input ends.
    test::await(service.transport->close());
    EXPECT_TRUE(service.ended);
    EXPECT_TRUE(service.errors.isEmpty());
    EXPECT_EQ(service.runtime.log().back().value("end", false), true);  // it saw its input end
}

TEST(ProcessJorvTransport, LinesUpToTheCapArriveWhateverFollowsThem) {
    // The cap counts characters of the unfinished line: a full-length line
    // followed in the same write by another line arrives, in bytes or in
    // three-byte characters, or four-byte ones that count two each.
    for (const char* character : {"x", "你", "😀"}) {
        // Length is counted in UTF-16 units: "x" (one byte) and "你" (three) are one unit each,
        // while the four-byte "😀" is a surrogate pair and counts two.
        const qsizetype units = std::strlen(character) == 4 ? 2 : 1;
        // The line around the text, {"event":"big","v":""}, takes 22 characters. With a cap of
        // 100, 78 units would remain: 78 of "x" or 39 of "😀", either filling the line to exactly
        // 100.
        const qsizetype count = (ProcessJorvTransport::kMaxLineUnits - 22) / units;
        Service service;
        service.send(
            QStringLiteral("standin.emit"),
            Json{{"lines", Json::array({"", ""})}, {"bigEvent", {{"lineLength", 22 + count}, {"char", character}}}});
        // Also stops when the stream ends, so a wrongly refused line shows its error code at once
        // instead of running into the time limit.
        ASSERT_TRUE(test::spinUntil([&] { return service.messages.size() >= 3 || service.ended; }, 60000));
        ASSERT_TRUE(service.errors.isEmpty()) << service.errors.join(',').toStdString();
        ASSERT_EQ(service.messages.size(), 3u);  // the empty lines are skipped
        EXPECT_EQ(service.messages[0]["event"], "big");
        // The string holds UTF-8, so its size is the count times 1, 3 or 4 bytes.
        EXPECT_EQ(service.messages[0]["v"].get_ref<const std::string&>().size(),
                  size_t(count) * std::strlen(character));
        EXPECT_EQ(service.messages[1]["event"], "after");
        EXPECT_EQ(service.messages[2]["id"], "t");
    }
}

TEST(ProcessJorvTransport, BadOutputBreaksTheStream) {
    struct Case {
        const char* name;
        Json output;
        QString error;
    };
    // Halving the cap and adding one makes the pairs just exceed it: 51 pairs are 102 units
    // against a cap of 100. Valid text that is not a JSON object is a protocol error, while
    // undecodable bytes are a pipe failure. That holds even where a complete object stands before
    // them: \xE4\xBD begins a three-byte character which the newline cuts short.
    const std::vector<Case> cases = {
        {"over the cap", Json{{"repeat", {{"text", "x"}, {"count", ProcessJorvTransport::kMaxLineUnits + 1}}}},
         "SERVICE_MESSAGE_LIMIT"},
        {"over the cap in pairs",
         Json{{"repeat", {{"text", "😀"}, {"count", ProcessJorvTransport::kMaxLineUnits / 2 + 1}}}},
         "SERVICE_MESSAGE_LIMIT"},
        {"an array", Json{{"lines", Json::array({"[1,2]"})}}, "INVALID_SERVICE_PROTOCOL"},
        {"not JSON", Json{{"lines", Json::array({"{oops"})}}, "INVALID_SERVICE_PROTOCOL"},
        {"bad UTF-8", Json{{"bytes", QByteArray("{\"event\":\"\xC3(\"}\n").toBase64().toStdString()}},
         "SERVICE_PIPE_FAILED"},
        {"a character cut by the line's end",
         Json{{"bytes", QByteArray("{\"event\":\"x\"}\xE4\xBD\n").toBase64().toStdString()}}, "SERVICE_PIPE_FAILED"},
    };
    for (const auto& c : cases) {
        Service service;
        service.send(QStringLiteral("standin.emit"), c.output);
        ASSERT_TRUE(test::spinUntil([&] { return service.ended; }, 60000)) << c.name;
        // Comparing the whole list also proves that the error is reported once.
        EXPECT_EQ(service.errors, QStringList{c.error}) << c.name;
        // The first line (the "standin.emit" reply) comes after what it wrote.
        EXPECT_TRUE(service.messages.empty()) << c.name;
        try {
            test::await(service.transport->send(Json::object()));
            ADD_FAILURE() << c.name;
        } catch (const JorvFailure& failure) {
            EXPECT_EQ(failure.code(), "SERVICE_CLOSED");
        }
    }
}

TEST(ProcessJorvTransport, AServiceThatExitsEndsTheStream) {
    Service service;
    // The rule is set before the request is sent, so the process exits on "apps.list" instead of
    // answering.
    service.runtime.control(Json{{"rules", {{"apps.list", {{"mode", "exit"}}}}}});
    service.send(QStringLiteral("apps.list"), Json::object());
    ASSERT_TRUE(test::spinUntil([&] { return service.ended; }));
    EXPECT_TRUE(service.errors.isEmpty());
    EXPECT_TRUE(service.messages.empty());
}
