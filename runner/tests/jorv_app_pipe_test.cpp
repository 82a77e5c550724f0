/*
 * Tests the line protocol of JorvAppPipe over real system pipes: one JSON object per line, in both
 * directions. The fixture holds the far ends, writes raw bytes into the one and reads raw bytes
 * from the other, while the callbacks collect messages and count ends. Incoming messages are
 * awaited by spinning the event loop; output is read directly with poll and read. The tests cover
 * line splitting, the size and depth limits, and the ways a pipe can end. The last two check how
 * reply values are put on the wire and read back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "engine/testing/test_support.h"
#include "runner/jorv_app_pipe.h"

namespace kelto {
namespace {

// The limit counts a line's bytes without its line feed.
constexpr qsizetype kCap = JorvAppPipe::kMaxLineBytes;

// Loops because one write may take only part of the bytes. It blocks when the pipe is full, so
// long input has to be written from a second thread. A failed ASSERT here leaves this helper, not
// the calling test.
void writeAll(int fd, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        ASSERT_GT(n, 0) << strerror(errno);
        offset += std::size_t(n);
    }
}

// A string member that makes the line exactly `bytes` long: {"x":"aaa…"}.
std::string lineOf(qsizetype bytes) { return "{\"x\":\"" + std::string(std::size_t(bytes - 8), 'a') + "\"}"; }

// A pipe whose input the test writes and whose output the test reads, both
// real pipes.
class PipeFixture : public ::testing::Test {
protected:
    // The pipe under test gets the read end of m_toPipe and the write end of m_fromPipe; the
    // fixture keeps the opposite ends and closes only those. The callbacks are set before any test
    // calls start(), so no message can come in unseen.
    void SetUp() override {
        ASSERT_EQ(::pipe2(m_toPipe, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(m_fromPipe, O_CLOEXEC), 0);
        pipe = JorvAppPipe::create(m_toPipe[0], m_fromPipe[1]);
        pipe->onMessage = [this](Json message) { messages.push_back(std::move(message)); };
        pipe->onEnd = [this] { ++ends; };
    }
    // Also called by hand between the cases of a test, and then followed by SetUp(), which puts
    // fresh descriptors in place of the closed ones.
    void TearDown() override {
        pipe.reset();
        closeWriter();
        if (m_fromPipe[0] >= 0) ::close(m_fromPipe[0]);
    }

    void write(const std::string& bytes) { writeAll(m_toPipe[1], bytes); }
    // After finish() the pipe may already have closed its input, so a late
    // line can meet a closed reader: that must neither kill the test nor fail
    // it, only go unread.
    void writeMaybeUnread(const std::string& bytes) {
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        const ssize_t n = ::write(m_toPipe[1], bytes.data(), bytes.size());
        // Saved at once, since restoring the signal handler could change errno.
        const int error = errno;
        sigaction(SIGPIPE, &previous, nullptr);
        EXPECT_TRUE(n == ssize_t(bytes.size()) || (n < 0 && error == EPIPE)) << strerror(error);
    }
    void closeWriter() {
        if (m_toPipe[1] >= 0) ::close(m_toPipe[1]);
        // Marks the end as closed, so TearDown() does not close the same number again after it may
        // have been reused.
        m_toPipe[1] = -1;
    }
    void closeReader() {
        ::close(m_fromPipe[0]);
        m_fromPipe[0] = -1;
    }
    // Reads what the pipe wrote until `lines` line feeds arrived, the end of
    // the stream, or the time-out.
    std::string readOutput(int lines, int timeoutMs = 10000) {
        // Does not run the event loop, so the awaited bytes must leave the pipe without its help.
        // The result can hold more than the wanted lines, because whole chunks are appended.
        std::string out;
        QElapsedTimer timer;
        timer.start();
        int seen = 0;
        std::vector<char> chunk(1 << 20);
        while (seen < lines && timer.elapsed() < timeoutMs) {
            pollfd fd{m_fromPipe[0], POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop check the time-out while nothing arrives.
            if (::poll(&fd, 1, 50) <= 0) continue;
            const ssize_t n = ::read(m_fromPipe[0], chunk.data(), chunk.size());
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) seen += chunk[std::size_t(i)] == '\n';
            out.append(chunk.data(), std::size_t(n));
        }
        return out;
    }
    // True only when the stream ends with nothing before it: a single leftover byte gives false.
    // Poll also wakes for a hang-up, though only input is asked for.
    bool outputEnded(int timeoutMs = 5000) {
        pollfd fd{m_fromPipe[0], POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return false;
        char byte;
        return ::read(m_fromPipe[0], &byte, 1) == 0;
    }

    std::shared_ptr<JorvAppPipe> pipe;
    std::vector<Json> messages;
    int ends = 0;

private:
    int m_toPipe[2] = {-1, -1};
    int m_fromPipe[2] = {-1, -1};
};

TEST_F(PipeFixture, SplitAndJoinedReadsDeliverEveryLineOnceInOrder) {
    pipe->start();
    // The third line is cut in the middle of its value. The pause after the second message gives a
    // half line the chance to show up wrongly.
    write("{\"n\":1}\n{\"n\":2}\n{\"n\":");
    ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 2; }));
    test::spinFor(30);
    EXPECT_EQ(messages.size(), 2u);
    write("3,\"text\":\"日历\"}\n");
    ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 3; }));
    EXPECT_EQ(messages[0]["n"], 1);
    EXPECT_EQ(messages[1]["n"], 2);
    EXPECT_EQ(messages[2], parseJson(std::string_view(R"({"n":3,"text":"日历"})")));
    EXPECT_EQ(ends, 0);
}

TEST_F(PipeFixture, LinesThatAreNotOneObjectEndThePipeOnce) {
    // Each line breaks one rule. In the bad UTF-8 case, c3 opens a two-byte character but 28
    // cannot continue it; 1e999 lies beyond the range of a double, which ends near 1.8e308.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"array", "[]\n"},
        {"number", "42\n"},
        {"empty line", "\n"},
        {"not json", "{nope}\n"},
        {"bad UTF-8", "{\"a\":\"\xc3\x28\"}\n"},
        {"too deep", std::string(257, '[') + std::string(257, ']') + "\n"},
        {"number overflow", "{\"a\":1e999}\n"},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        // An ended pipe does not come back, so each case gets a new one.
        TearDown();
        messages.clear();
        ends = 0;
        SetUp();
        pipe->start();
        write("{\"first\":true}\n");
        ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 1; }));
        // The valid line behind the bad one travels in the same write, and must still not be
        // delivered.
        write(line + "{\"after\":true}\n");
        ASSERT_TRUE(test::spinUntil([&] { return ends == 1; }));
        test::spinFor(20);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_TRUE(pipe->isEnded());
    }
}

TEST_F(PipeFixture, EndOfStreamDiscardsALastLineWithoutLineFeed) {
    pipe->start();
    // The second object is complete JSON, yet without its line feed it does not count as a line.
    write("{\"a\":1}\n{\"b\":2}");
    closeWriter();
    ASSERT_TRUE(test::spinUntil([&] { return ends == 1; }));
    test::spinFor(20);
    // Lines read before the end still arrive, ahead of it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["a"], 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(PipeFixture, EveryLineTheWriterMaySendArrivesAndOneByteMoreEndsThePipe) {
    pipe->start();
    // A line of the largest size, with another line behind it in the same
    // bytes: the bytes after its line feed do not count against it.
    std::thread writer([&] { write(lineOf(kCap) + "\n{\"next\":1}\n"); });
    ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 2; }, 30000));
    writer.join();
    // The wrapping {"x":""} takes 8 bytes, which leaves kCap - 8 for the text.
    EXPECT_EQ(messages[0]["x"].get_ref<const std::string&>().size(), std::size_t(kCap - 8));
    EXPECT_EQ(messages[1]["next"], 1);
    messages.clear();
    EXPECT_EQ(ends, 0);

    // There is no line feed here: the length alone ends the pipe. With kCap bytes read, a line
    // feed could still follow; the byte after that decides it.
    std::thread oversize([&] { write(std::string(std::size_t(kCap + 1), ' ')); });
    ASSERT_TRUE(test::spinUntil([&] { return ends == 1; }, 30000));
    oversize.join();
    EXPECT_TRUE(messages.empty());
}

TEST_F(PipeFixture, WritesMessagesUpToTheCapAndDropsLargerOnesSilently) {
    pipe->start();
    const Json largest{{"x", std::string(std::size_t(kCap - 8), 'a')}};
    pipe->send(largest);
    std::string out = readOutput(1, 30000);
    // The full line plus its line feed.
    ASSERT_EQ(qsizetype(out.size()), kCap + 1);
    EXPECT_EQ(out.back(), '\n');

    // One character more than before makes the line kCap + 1 bytes. The short message sent next
    // must be the first thing read, so nothing of the large one, not even a part, was written.
    const Json tooLarge{{"x", std::string(std::size_t(kCap - 7), 'a')}};
    pipe->send(tooLarge);
    pipe->send(Json{{"after", true}});
    EXPECT_EQ(readOutput(1), "{\"after\":true}\n");
    EXPECT_FALSE(pipe->isEnded());
}

// An unreadable line would end the pipe at the other side, so the sender drops such messages and
// carries on.
TEST_F(PipeFixture, DropsMessagesTheOtherEndCouldNotReadAndStaysOpen) {
    pipe->start();
    Json deep = Json::array();
    for (int i = 0; i < 256; ++i) deep = Json::array({deep});  // 257 levels inside the object
    const std::vector<std::pair<const char*, Json>> cases = {
        {"infinity", Json{{"v", std::numeric_limits<double>::infinity()}}},
        {"nan inside an array", Json{{"v", Json::array({1, std::nan("")})}}},
        {"too deep", Json{{"v", deep}}},
        {"not an object", Json::array({1, 2})},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        pipe->send(message);
    }
    // Nested exactly to the cap still goes: the object and 255 arrays.
    Json atCap = Json::array();
    // One array wrapped 254 times is 255 arrays; with the object around them, that is 256 levels.
    for (int i = 0; i < 254; ++i) atCap = Json::array({atCap});
    pipe->send(Json{{"v", atCap}});
    pipe->send(Json{{"ok", 1}});
    const std::string out = readOutput(2);
    // Two lines, the second being the "ok" one, leave no room for any of the dropped messages.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_EQ(out.substr(out.find('\n') + 1), "{\"ok\":1}\n");
    // The receiving parser must accept the depth that the sender lets through.
    EXPECT_NO_THROW(parseJson(std::string_view(out).substr(0, out.find('\n'))));
    EXPECT_FALSE(pipe->isEnded());
}

TEST_F(PipeFixture, FinishEndsOnceClosesBothEndsAndSendsNothingMore) {
    pipe->start();
    pipe->send(Json{{"before", 1}});
    // Read before finishing, so that outputEnded() meets the end of the stream and not these
    // bytes.
    EXPECT_EQ(readOutput(1), "{\"before\":1}\n");
    pipe->finish();
    pipe->finish();
    pipe->send(Json{{"after", 1}});
    // The reader of the other end sees the end, with no bytes before it.
    EXPECT_TRUE(outputEnded());
    writeMaybeUnread("{\"late\":1}\n");
    ASSERT_TRUE(test::spinUntil([&] { return ends == 1; }));
    // Leaves time for a second end or the late message to turn up.
    test::spinFor(30);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PipeFixture, ClosingTheInputEndsThePipe) {
    pipe->start();
    closeWriter();
    ASSERT_TRUE(test::spinUntil([&] { return ends == 1; }));
    // Our output is closed too: the peer's reader sees its end.
    EXPECT_TRUE(outputEnded());
}

TEST_F(PipeFixture, AWriteToAClosedReaderEndsThePipeWithoutKillingTheProcess) {
    // The process keeps the system's default: a raised SIGPIPE would kill it.
    struct sigaction previous {};
    // Signal handling belongs to the whole process, so the previous handler is put back at the
    // end. The check before that is an EXPECT because an ASSERT would leave without restoring it.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, &previous);
    pipe->start();
    // This was the only read end, so the next write fails with EPIPE.
    closeReader();
    pipe->send(Json{{"into", "nothing"}});
    EXPECT_TRUE(test::spinUntil([&] { return ends == 1; }));
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(PipeFixture, DrainWaitsForQueuedWritesToLeave) {
    pipe->start();
    std::string out;
    // Three messages of 4 MiB do not fit in a system pipe, and drain() holds up this thread, so
    // another one has to read.
    std::thread reader([&] { out = readOutput(3, 30000); });
    const Json big{{"x", std::string(std::size_t((4 << 20) - 8), 'a')}};
    for (int i = 0; i < 3; ++i) pipe->send(big);
    EXPECT_TRUE(pipe->drain(20000));
    // The join must come before the check, as the other thread writes to out.
    reader.join();
    // Each line is 4,194,304 bytes and a line feed, 12,582,915 bytes for the three.
    EXPECT_EQ(out.size(), std::size_t(3 * ((4 << 20) + 1)));
}

// An absent reply becomes null and a failure becomes an object under "jorvBridgeFailure". Other
// values go unchanged, including a null deeper inside.
TEST(JorvAppWireValue, ConvertsOnlyTheTopLevel) {
    EXPECT_EQ(jorvAppWireValue(JorvKuvReply()), Json(nullptr));
    EXPECT_EQ(jorvAppWireValue(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("请求过多")}),
              parseJson(std::string_view(R"({"jorvBridgeFailure":{"code":"busy","message":"请求过多"}})")));
    const Json array = parseJson(std::string_view(R"([1,{"a":null}])"));
    EXPECT_EQ(jorvAppWireValue(array), array);
    EXPECT_EQ(jorvAppWireValue(Json(false)), Json(false));
}

// The reverse direction. A failure object without code and message gets default ones, and further
// members beside it do not matter. When the code is not text, or the member is not an object, the
// whole thing is an ordinary value. Since absent is written as null, null reads back as absent.
TEST(JorvAppReplyValue, TellsAbsentValuesAndFailuresApart) {
    const auto reply = [](const char* text) { return jorvAppReplyValue(parseJson(std::string_view(text))); };
    EXPECT_EQ(reply(R"({"jorvBridgeFailure":{}})"),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("unavailable"), QStringLiteral("应用已关闭")}));
    EXPECT_EQ(reply(R"({"jorvBridgeFailure":{"code":"busy","message":"m"},"other":1})"),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("m")}));
    for (const char* unchanged :
         {R"({"jorvBridgeFailure":{"code":7}})", R"({"jorvBridgeFailure":"x"})", R"({"value":1})", "[]", "0", "\"\""}) {
        SCOPED_TRACE(unchanged);
        const JorvKuvReply value = reply(unchanged);
        ASSERT_TRUE(value.isValue());
        EXPECT_EQ(value.value(), parseJson(std::string_view(unchanged)));
    }
    EXPECT_TRUE(reply("null").isAbsent());
    EXPECT_TRUE(jorvAppReplyValue(std::nullopt).isAbsent());
}

}  // namespace
}  // namespace kelto
