#pragma once
// A host end of "wendrix/credentials" that keeps items in memory.
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

#include "engine/clock.h"
#include "engine/method_channel.h"

namespace kelto::test {

struct FakeKeychain {
    Messenger messenger;
    QMap<QString, QString> items;
    int writes = 0;
    int deletes = 0;
    // While true, the next write waits until it is set false again.
    bool holdNextWrite = false;
    bool writeHeld = false;
    // Answers "read" in place of the stored item when set.
    std::function<Json(const QString& key)> readOverride;
    std::optional<QString> failReadWithCode;
    // The "interactive" flag of every read, in order.
    QList<bool> reads;

    FakeKeychain() {
        messenger.setHandler(ChannelSide::Host, QStringLiteral("wendrix/credentials"),
                             [this](const QString& method, const Json& args) { return handle(method, args); });
    }

    QCoro::Task<Json> handle(QString method, Json args) {
        const QString key = jsonToQString(args.value("key", std::string()));
        if (method == QLatin1String("read")) {
            reads.append(args.value("interactive", false));
            if (failReadWithCode) throw ChannelError(*failReadWithCode, QStringLiteral("no keychain"));
            if (readOverride) co_return readOverride(key);
            if (!items.contains(key)) co_return Json(nullptr);
            co_return Json(items.value(key).toStdString());
        }
        if (method == QLatin1String("write")) {
            ++writes;
            const QString value = jsonToQString(args.value("value", std::string()));
            if (holdNextWrite) {
                holdNextWrite = false;
                writeHeld = true;
                while (writeHeld) co_await sleepFor(SystemClockSleep(), 5);
            }
            items.insert(key, value);
            co_return Json(nullptr);
        }
        if (method == QLatin1String("delete")) {
            ++deletes;
            items.remove(key);
            co_return Json(nullptr);
        }
        throw MethodNotImplemented(QStringLiteral("wendrix/credentials"), method);
    }

    static Clock& SystemClockSleep() {
        static SystemClock clock;
        return clock;
    }
};

}  // namespace kelto::test
