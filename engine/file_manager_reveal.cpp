/*
 * Asks the desktop's file manager over the session bus to show a file, and opens the containing
 * folder with xdg-open when that fails. Callers go through revealLocalPath(), which picks the
 * implementation from current().
 */
#include "engine/file_manager_reveal.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QUrl>

#include "engine/process_launcher.h"

namespace kelto {

namespace {

class DBusFileManagerReveal final : public FileManagerReveal {
public:
    QCoro::Task<bool> showItem(QString uri) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) co_return false;
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        message << QStringList{uri} << QString();
        // Waits at most 3000 ms without blocking the event loop. A timeout arrives as an error
        // message, so the result is false and the caller falls back.
        QDBusPendingCall call = bus.asyncCall(message, 3000);
        const QDBusMessage reply = co_await call;
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }
};

FileManagerReveal* g_reveal = nullptr;

}  // namespace

FileManagerReveal::~FileManagerReveal() = default;

FileManagerReveal& FileManagerReveal::current() {
    static DBusFileManagerReveal system;
    // The replacement is not owned and must outlive its use; setCurrent(nullptr) brings the system
    // one back.
    return g_reveal ? *g_reveal : system;
}

void FileManagerReveal::setCurrent(FileManagerReveal* reveal) { g_reveal = reveal; }

QString localFileUrl(const QString& absolutePath) {
    return QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded);
}

QCoro::Task<void> revealLocalPath(QString path) {
    const QString uri = localFileUrl(QFileInfo(path).absoluteFilePath());
    auto ask = FileManagerReveal::current().showItem(uri);
    const bool shown = co_await ask;
    if (!shown) {
        ProcessLauncher::current().startDetached(QStringLiteral("xdg-open"),
                                                 {localFileUrl(QFileInfo(path).absolutePath())});
    }
}

}  // namespace kelto
