#include "host/tests/channel_test_support.h"

#include <QFile>
#include <QSemaphore>

#include <sys/stat.h>

#include "engine/serial_queue.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

namespace {

ChannelAnswer answerOf(QCoro::Task<Json> task) {
    ChannelAnswer answer;
    try {
        answer.value = await(std::move(task));
    } catch (const ChannelError& e) {
        answer.code = e.code();
        answer.message = e.message();
        answer.details = e.details();
    } catch (const MethodNotImplemented&) {
        answer.notImplemented = true;
    }
    return answer;
}

}  // namespace

ChannelAnswer callChannel(Messenger& messenger, const QString& channel, const QString& method, const Json& arguments) {
    return answerOf(messenger.send(ChannelSide::Interface, channel, method, arguments));
}

ChannelAnswer callWhileQueueHeld(Messenger& messenger, SerialQueue& queue, const QString& channel,
                                 const QString& method, const Json& arguments, bool* queued) {
    QSemaphore release;
    auto holding = queue.run([&release] {
        release.acquire();
        return 0;
    });
    auto call = messenger.send(ChannelSide::Interface, channel, method, arguments);
    *queued = !call.isReady() || queue.pending() != 1;
    release.release();
    ChannelAnswer answer = answerOf(std::move(call));
    await(std::move(holding));
    return answer;
}

int fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

std::string describe(const ChannelAnswer& answer) {
    if (answer.notImplemented) return "not implemented";
    if (answer.failed()) return (answer.code + " " + answer.message).toStdString();
    return answer.value ? answer.value->dump() : "nothing";
}

}  // namespace kelto::test
