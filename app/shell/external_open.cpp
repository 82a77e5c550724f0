#include "app/shell/external_open.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QUrl>

#include "engine/process_launcher.h"

namespace kelto {

namespace {

// The desktop's opener; the launcher gets an argument list, never a shell line.
const QString kOpener = QStringLiteral("xdg-open");

class DBusFileManagerReveal final : public FileManagerReveal {
public:
    QCoro::Task<bool> showItem(QString uri) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) co_return false;
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        message << QStringList{uri} << QString();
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
    return g_reveal ? *g_reveal : system;
}

void FileManagerReveal::setCurrent(FileManagerReveal* reveal) { g_reveal = reveal; }

QCoro::Task<void> openExternalUrl(QString url) {
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        co_return;
    }
    ProcessLauncher::current().startDetached(kOpener, {url});
    co_return;
}

namespace {

// A local path goes to the opener as a file URL: a text such as "smb://…" or
// "--help" is then a name of a file, never another scheme or an option.
QString localFileUrl(const QString& absolutePath) {
    return QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded);
}

}  // namespace

QCoro::Task<void> openLocalPath(QString path) {
    ProcessLauncher::current().startDetached(kOpener, {localFileUrl(QFileInfo(path).absoluteFilePath())});
    co_return;
}

QCoro::Task<void> revealLocalPath(QString path) {
    const QString uri = localFileUrl(QFileInfo(path).absoluteFilePath());
    auto ask = FileManagerReveal::current().showItem(uri);
    const bool shown = co_await ask;
    if (!shown) ProcessLauncher::current().startDetached(kOpener, {localFileUrl(QFileInfo(path).absolutePath())});
}

}  // namespace kelto
