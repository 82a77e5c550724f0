#include "app/shell/external_open.h"

#include <QFileInfo>
#include <QUrl>

#include "engine/process_launcher.h"

namespace kelto {

namespace {

// The desktop's opener; the launcher gets an argument list, never a shell line.
const QString kOpener = QStringLiteral("xdg-open");

}  // namespace

QCoro::Task<void> openExternalUrl(QString url) {
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        co_return;
    }
    ProcessLauncher::current().startDetached(kOpener, {url});
    co_return;
}

QCoro::Task<void> openLocalPath(QString path) {
    ProcessLauncher::current().startDetached(kOpener, {localFileUrl(QFileInfo(path).absoluteFilePath())});
    co_return;
}

}  // namespace kelto
