/*
 * Answers two methods: one describes what is on the pasteboard, the other prepares an image file
 * off the calling thread. The returned handler is a coroutine that translates the failures it
 * catches into ChannelError, so the caller gets a code and message. Reading the pasteboard
 * finishes without suspending; preparing an image suspends until the worker is done.
 */
#include "host/kelto_pasteboard_channel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include "engine/worker.h"
#include "host/kelto_image_preparation.h"
#include "host/kelto_pasteboard_attachments.h"

namespace kelto {

MethodHandler KeltoPasteboardChannel::channelHandler(std::function<const QMimeData*()> pasteboard) {
    if (!pasteboard) {
        pasteboard = []() -> const QMimeData* {
            // A program without a GUI application (a test helper) has no clipboard.
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
            auto* clipboard = QGuiApplication::clipboard();
            return clipboard ? clipboard->mimeData() : nullptr;
        };
    }
    // `method` and `arguments` are references and `pasteboard` lives in the closure, not in the
    // coroutine's frame. Nothing after the co_await uses them, which keeps the code independent of
    // how long the caller holds them.
    return [pasteboard = std::move(pasteboard)](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (method == QLatin1String("readAttachments")) {
            try {
                const QMimeData* data = pasteboard();
                co_return data ? KeltoPasteboardAttachments::read(*data) : Json::array();
            } catch (const KeltoPasteboardFailure& failure) {
                // This catch must stay ahead of the one for Failure, its base class, or the
                // precise stage would be replaced by "read".
                throw ChannelError(failure.code(), failure.message(), Json{{"stage", qStringToJson(failure.stage())}});
            } catch (const Failure&) {
                throw ChannelError(QStringLiteral("clipboard_image_unavailable"),
                                   QStringLiteral("无法读取或准备剪贴板图片。"), Json{{"stage", "read"}});
            }
        }
        if (method == QLatin1String("prepareImage")) {
            // Arguments that are not an object yield end(), just as a missing key does, so one
            // test below covers both.
            const auto path = arguments.is_object() ? arguments.find("path") : arguments.end();
            if (path == arguments.end() || !path->is_string()) {
                throw ChannelError(QStringLiteral("invalid_image"), QStringLiteral("缺少图片路径"));
            }
            const QString file = jsonToQString(path->get_ref<const std::string&>());
            // The path is captured by value, so the worker has its own copy.
            auto preparing = runOnWorker([file] { return KeltoImagePreparation::prepare(file); });
            try {
                Json prepared = co_await preparing;
                co_return prepared;
            } catch (const FileSystemError& failure) {
                // The system's own words for the file, the folder or the write.
                throw ChannelError(QStringLiteral("image_preparation_failed"),
                                   failure.osError().isEmpty()
                                       ? failure.message()
                                       : failure.message() + QStringLiteral(": ") + failure.osError());
            } catch (const Failure& failure) {
                throw ChannelError(QStringLiteral("image_preparation_failed"), failure.message());
            }
        }
        // Reached only for other method names, as both branches above end in co_return or a throw.
        throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
    };
}

}  // namespace kelto
