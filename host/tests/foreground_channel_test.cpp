// "kelto/foreground_control" on the lease folder of a throwaway home, beside
// the foreground-control tool itself.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include "engine/serial_queue.h"
#include "host/kelto_foreground_channel.h"
#include "host/tests/channel_test_support.h"
#include "tools/kelto_foreground_lease.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

const QString kChannel = QStringLiteral("kelto/foreground_control");
// The two messages tell the tests which layer refused: this one comes from the channel itself, the
// other from the maintenance entry behind the queue.
const QString kOwnMessage = QStringLiteral("无效的控制状态请求。");
const QString kMaintenanceMessage = QStringLiteral("电脑控制状态未确认，请重新检查。");

// Both callbacks given to the handler read the fixture's flags at call time, so a test can switch
// the driver on or lose the folder between two calls.
class ForegroundChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run after m_home is built, so that the default folder lies in the throwaway home
        // and not in the account of whoever runs the tests.
        m_folder = KeltoForegroundLease::defaultDirectory();
        MethodChannel(kChannel, &m_messenger, ChannelSide::Host)
            .setMethodCallHandler(KeltoForegroundChannel::channelHandler(
                {[this] {
                     if (m_noFolder) throw FileSystemError("No Application Support folder", "");
                     return m_folder;
                 },
                 [this] { return m_driverRunning; }},
                &m_queue));
    }

    ChannelAnswer call(const QString& method, const Json& arguments) {
        return callChannel(m_messenger, kChannel, method, arguments);
    }
    // The complete expected answer, not just its state, so an additional field would fail the
    // comparison.
    static Json state(const char* name) { return Json{{"version", 1}, {"ok", true}, {"state", name}}; }
    QString marker() const { return m_folder + "/input-state.json"; }
    // Leaves a marker with no lease held behind it, which inspect reports as "interrupted" and a
    // confirmed recover removes.
    void leaveMarker() {
        QDir().mkpath(m_folder);
        // A marker as an interrupted session leaves it.
        writeFile(marker(), R"({"owner_pid":99999999,"schema":1,"token":"0F0E0D0C-0B0A-0908-0706-050403020100"})");
        ::chmod(QFile::encodeName(marker()).constData(), 0600);
    }

    // Declared first, so it is in place before the other members and outlasts the queue and the
    // messenger.
    TempHome m_home;
    QString m_folder;
    bool m_driverRunning = false;
    bool m_noFolder = false;
    SerialQueue m_queue{QStringLiteral("test.foreground")};
    Messenger m_messenger;
};

}  // namespace

// Sends malformed requests and checks code, message and the layer that answered.
TEST_F(ForegroundChannel, RequestsAreCheckedHereAndByTheMaintenanceEntry) {
    struct Case {
        const char* method;
        Json arguments;
        const char* code;
        QString message;
    };
    // An "operation" key, an unknown method or arguments that are no object stop at the channel.
    // Other faults pass on to the entry, which separates a missing "confirmed" (invalid request)
    // from one that is present but not the boolean true (confirmation required): {} gives the
    // first, 1 and "true" the second.
    const Case cases[] = {
        {"inspect", nullptr, "desktop_foreground_invalid_request", kOwnMessage},
        {"inspect", Json::array(), "desktop_foreground_invalid_request", kOwnMessage},
        {"inspect", Json{{"operation", "recover"}}, "desktop_foreground_invalid_request", kOwnMessage},
        {"recover", Json{{"operation", "recover"}, {"confirmed", true}}, "desktop_foreground_invalid_request",
         kOwnMessage},
        {"acquire", Json::object(), "desktop_foreground_invalid_request", kOwnMessage},
        {"inspect", Json{{"confirmed", true}}, "desktop_foreground_invalid_request", kMaintenanceMessage},
        {"recover", Json::object(), "desktop_foreground_invalid_request", kMaintenanceMessage},
        {"recover", Json{{"confirmed", true}, {"extra", 1}}, "desktop_foreground_invalid_request", kMaintenanceMessage},
        {"recover", Json{{"confirmed", false}}, "desktop_foreground_confirmation_required", kMaintenanceMessage},
        {"recover", Json{{"confirmed", 1}}, "desktop_foreground_confirmation_required", kMaintenanceMessage},
        {"recover", Json{{"confirmed", "true"}}, "desktop_foreground_confirmation_required", kMaintenanceMessage},
        // More than the entry reads (1024 bytes).
        {"inspect", Json{{"pad", std::string(1100, 'x')}}, "desktop_foreground_invalid_request", kMaintenanceMessage},
    };
    // Gives a wrongly accepted "recover" something to remove, so that the last check can notice
    // it.
    leaveMarker();
    for (const Case& c : cases) {
        bool queued = false;
        // With the queue held, a refusal by the channel can still arrive, while one by the entry
        // has to wait for its turn.
        const ChannelAnswer answer = callWhileQueueHeld(m_messenger, m_queue, kChannel, c.method, c.arguments, &queued);
        EXPECT_EQ(answer.code, c.code) << c.method << " " << c.arguments.dump();
        EXPECT_EQ(answer.message, c.message) << c.method << " " << c.arguments.dump();
        // The channel's own refusals are answered at once; the others come from the queue.
        EXPECT_EQ(queued, c.message == kMaintenanceMessage) << c.method << " " << c.arguments.dump();
    }
    // Nothing was recovered on the way.
    EXPECT_TRUE(QFileInfo::exists(marker()));
}

// Walks through the states in order: idle, interrupted once a marker exists, and idle again after
// a recovery.
TEST_F(ForegroundChannel, InspectAndRecover) {
    EXPECT_EQ(call("inspect", Json::object()).value, state("idle"));
    // Recovering without a marker is done at once.
    EXPECT_EQ(call("recover", Json{{"confirmed", true}}).value, state("recovered"));
    leaveMarker();
    EXPECT_EQ(call("inspect", Json::object()).value, state("interrupted"));
    // A running driver blocks the recovery even though it is confirmed, and the marker has to
    // survive the refusal.
    m_driverRunning = true;
    const ChannelAnswer refused = call("recover", Json{{"confirmed", true}});
    EXPECT_EQ(refused.code, "desktop_foreground_driver_running");
    EXPECT_EQ(refused.message, kMaintenanceMessage);
    EXPECT_TRUE(QFileInfo::exists(marker()));
    m_driverRunning = false;
    EXPECT_EQ(call("recover", Json{{"confirmed", true}}).value, state("recovered"));
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_EQ(call("inspect", Json::object()).value, state("idle"));
    // The exception thrown while looking up the folder reaches the caller as an error code.
    m_noFolder = true;
    EXPECT_EQ(call("inspect", Json::object()).code, "desktop_foreground_unavailable");
}

// Here the lease is held by a real second process, so "busy" is tested across processes.
TEST_F(ForegroundChannel, ALeaseHeldByTheToolIsBusy) {
    LogindStandin logind;
    ASSERT_TRUE(logind.started());
    ChildOptions options;
    // The tool holds the lease while its input stays open; with the input closed at once it could
    // end before the inspect below.
    options.keepInputOpen = true;
    Child holder(program("kelto-foreground-control"), {R"({"operation":"acquire"})"}, options);
    // The first line of output shows that the lease has been taken. Calling inspect earlier would
    // race with the start of the tool.
    ASSERT_TRUE(holder.waitForLines(1));
    ASSERT_TRUE(holder.output().contains("\"acquired\""));
    // The marker exists now as well, but a lease that is still held counts as "busy" and not
    // "interrupted".
    EXPECT_EQ(call("inspect", Json::object()).value, state("busy"));
    const ChannelAnswer refused = call("recover", Json{{"confirmed", true}});
    EXPECT_EQ(refused.code, "desktop_foreground_busy");
    EXPECT_TRUE(QFileInfo::exists(marker()));
    // Ends the holder, and the wait after it makes sure the process is gone before the state is
    // read again.
    holder.closeInput();
    holder.wait();
    // The holder ended without completing: its marker stays for a recovery.
    EXPECT_EQ(call("inspect", Json::object()).value, state("interrupted"));
}
