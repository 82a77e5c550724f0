/*
 * Checks each call about the driver's installation against the one argument shape its method
 * allows, then runs the matching installer operation on a serial queue. The check comes first
 * because run() and text() rely on it: they read keys without testing that these exist. What the
 * operation returns becomes the answer; a failure leaves as a ChannelError whose code tells the
 * kinds apart.
 */
#include "host/kelto_driver_install_channel.h"

#include <QHash>

#include <optional>

#include "engine/serial_queue.h"
#include "tools/kelto_driver_install.h"
#include "tools/kelto_driver_install_failure.h"

namespace kelto {

namespace {

const QString kMessage = QStringLiteral("驱动安装未完成。");

// Empty takes no keys, Confirmed only "confirmed": true, Restore that plus a string "version", and
// Lease only a string "lease".
enum class Shape { Empty, Confirmed, Restore, Lease };

// The table is also the list of accepted methods: a name not in it gives no shape and the call is
// refused. A new method needs an entry here and a branch in run().
std::optional<Shape> shapeOf(const QString& method) {
    static const QHash<QString, Shape> shapes = {
        {QStringLiteral("inspect"), Shape::Empty},
        {QStringLiteral("begin"), Shape::Confirmed},
        {QStringLiteral("beginUpgrade"), Shape::Confirmed},
        {QStringLiteral("restoreBackup"), Shape::Restore},
        {QStringLiteral("discardIncomplete"), Shape::Confirmed},
        {QStringLiteral("download"), Shape::Lease},
        {QStringLiteral("downloadStatus"), Shape::Lease},
        {QStringLiteral("cancelDownload"), Shape::Lease},
        {QStringLiteral("publish"), Shape::Lease},
        {QStringLiteral("finish"), Shape::Lease},
    };
    const auto it = shapes.constFind(method);
    if (it == shapes.cend()) return std::nullopt;
    return *it;
}

// Only the JSON boolean counts: 1 or "true" is refused like a missing key.
bool isTrue(const Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

bool isString(const Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it != arguments.end() && it->is_string();
}

// The exact size refuses surplus keys: {"lease": "a", "force": true} has two entries and fails
// Lease although "lease" itself is right.
bool fits(const Json& arguments, Shape shape) {
    switch (shape) {
        case Shape::Empty: return arguments.empty();
        case Shape::Confirmed: return arguments.size() == 1 && isTrue(arguments, "confirmed");
        case Shape::Restore:
            return arguments.size() == 2 && isTrue(arguments, "confirmed") && isString(arguments, "version");
        case Shape::Lease: return arguments.size() == 1 && isString(arguments, "lease");
    }
    return false;
}

// Throws when the key is missing or holds no string, so fits() must have passed first.
QString text(const Json& arguments, const char* key) {
    return jsonToQString(arguments.at(key).get_ref<const std::string&>());
}

// One installer operation, on the queue.
Json run(KeltoDriverInstall& installer, const QString& method, const Json& arguments) {
    if (method == QLatin1String("inspect")) return installer.inspect();
    if (method == QLatin1String("begin")) return installer.begin(false);
    if (method == QLatin1String("beginUpgrade")) return installer.begin(true);
    if (method == QLatin1String("restoreBackup"))
        return qStringToJson(installer.restoreBackup(text(arguments, "version")));
    // An operation without a result of its own answers true.
    if (method == QLatin1String("discardIncomplete")) {
        installer.discardIncomplete();
        return true;
    }
    const QString lease = text(arguments, "lease");
    if (method == QLatin1String("download")) return installer.download(lease);
    // Status and cancel share one installer call; the flag is true only for cancelling.
    if (method == QLatin1String("downloadStatus")) return installer.downloadStatus(lease, false);
    if (method == QLatin1String("cancelDownload")) return installer.downloadStatus(lease, true);
    if (method == QLatin1String("publish")) return qStringToJson(installer.publish(lease));
    // Reached by "finish", and by any Lease method added to the table without a branch above.
    installer.finish(lease);
    return true;
}

}  // namespace

MethodHandler KeltoDriverInstallChannel::channelHandler(std::function<KeltoDriverInstall&()> installer,
                                                        SerialQueue* queue) {
    return [installer = std::move(installer), queue](const QString& method,
                                                     const Json& arguments) -> QCoro::Task<Json> {
        // Every fault of the call itself is answered here; nothing is queued.
        const std::optional<Shape> shape = shapeOf(method);
        // The object test is needed too: an empty array would otherwise pass as Empty.
        if (!arguments.is_object() || !shape || !fits(arguments, *shape)) {
            throw ChannelError(QStringLiteral("driver_install_request_invalid"), QStringLiteral("无效的安装请求。"));
        }
        // The task owns copies of the method and arguments, as it runs later on another thread.
        // The queue is held as a plain pointer and must outlive the handler.
        auto working = queue->run(
            [installer, method = QString(method), arguments] { return run(installer(), method, arguments); });
        try {
            Json value = co_await working;
            co_return value;
        } catch (const KeltoDriverInstallFailure& failure) {
            // The installer's own code reaches the caller, while the text stays the same for each
            // failure.
            throw ChannelError(failure.code(), kMessage);
        } catch (const std::exception&) {
            // A file-system or system failure.
            throw ChannelError(QStringLiteral("driver_install_native_failed"), kMessage);
        }
    };
}

}  // namespace kelto
