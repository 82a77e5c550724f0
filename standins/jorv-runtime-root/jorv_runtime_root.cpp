// Stand-in for the Jorv runtime's root in a native runner: the entry point
// `jorvApplicationMain` speaking "kelto/jorv_flutter_runtime" as the runtime
// does. It writes what it saw, one JSON line each, to the file named by
// JORV_RUNTIME_ROOT_RECORD (standard error without it):
//   {"call": name, "value": answer} or {"call": name, "error": {code, message}}
//   {"notify": argument}
// Its script, run once the entry point is called:
//   1. "initialize", and at once a second "initialize" (refused while the first waits);
//   2. once answered: "materialState" for another session, then for its own
//      ("standardMaterial"); "request" for another session; "ready"; a third
//      "initialize";
//   3. "request" id 1, then, once that is answered, "request" id 2.

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include "engine/entry_points.h"
#include "engine/json.h"
#include "engine/method_channel.h"

namespace {

using kelto::ChannelError;
using kelto::Json;
using kelto::MethodChannel;

void record(const Json& line) {
    const QByteArray text = kelto::dumpJsonBytes(line) + '\n';
    const QByteArray path = qgetenv("JORV_RUNTIME_ROOT_RECORD");
    QFile file(QString::fromLocal8Bit(path));
    if (!path.isEmpty() && file.open(QIODevice::Append)) {
        file.write(text);
        return;
    }
    std::fputs(text.constData(), stderr);
}

// One call, recorded with its answer or failure; the answer, or nothing.
QCoro::Task<std::optional<Json>> call(MethodChannel channel, QString name, QString method, Json arguments) {
    try {
        auto task = channel.invokeMethod(method, arguments);
        Json value = co_await task;
        record(Json{{"call", name.toStdString()}, {"value", value}});
        co_return value;
    } catch (const ChannelError& error) {
        record(Json{{"call", name.toStdString()},
                    {"error", Json{{"code", error.code().toStdString()}, {"message", error.message().toStdString()}}}});
    } catch (const kelto::MethodNotImplemented&) {
        record(Json{{"call", name.toStdString()}, {"error", "not implemented"}});
    }
    co_return std::nullopt;
}

QCoro::Task<> run(MethodChannel channel) {
    auto first = call(channel, QStringLiteral("initialize"), QStringLiteral("initialize"), nullptr);
    auto second = call(channel, QStringLiteral("initialize#2"), QStringLiteral("initialize"), nullptr);
    const auto initialized = co_await first;
    co_await second;
    if (!initialized || !initialized->is_object()) co_return;
    const Json session = initialized->value("sessionId", Json(""));
    auto other = call(channel, QStringLiteral("materialState#other"), QStringLiteral("materialState"),
                      Json{{"sessionId", "another"}, {"backend", "briselFlutter"}});
    co_await other;
    auto material = call(channel, QStringLiteral("materialState"), QStringLiteral("materialState"),
                         Json{{"sessionId", session}, {"backend", "standardMaterial"}});
    co_await material;
    auto foreign = call(channel, QStringLiteral("request#other"), QStringLiteral("request"),
                        Json{{"sessionId", "another"}, {"request", Json{{"id", 0}, {"method", "query"}}}});
    co_await foreign;
    auto ready = call(channel, QStringLiteral("ready"), QStringLiteral("ready"), Json{{"sessionId", session}});
    co_await ready;
    auto third = call(channel, QStringLiteral("initialize#3"), QStringLiteral("initialize"), nullptr);
    co_await third;
    for (int id = 1; id <= 2; ++id) {
        auto request = call(channel, QStringLiteral("request#%1").arg(id), QStringLiteral("request"),
                            Json{{"sessionId", session}, {"request", Json{{"id", id}, {"method", "query"}}}});
        co_await request;
    }
}

QCoro::Task<Json> handleNative(QString method, Json arguments) {
    if (method == QLatin1String("notify")) record(Json{{"notify", arguments}});
    co_return Json();
}

}  // namespace

KELTO_ENTRY_POINT void jorvApplicationMain(kelto::EngineContext* context) {
    if (!context || !context->messenger) return;
    const MethodChannel channel(QStringLiteral("kelto/jorv_flutter_runtime"), context->messenger,
                                kelto::ChannelSide::Interface);
    channel.setMethodCallHandler(
        [](const QString& method, const Json& arguments) { return handleNative(method, arguments); });
    if (context->root) {
        auto* layout = new QVBoxLayout(context->root);
        layout->addWidget(new QLabel(QStringLiteral("Jorv runtime stand-in"), context->root));
    }
    auto task = run(channel);
}
