#include "app/accounts/launch_background.h"

#include <QFile>

#include <exception>

#include "app/accounts/storage_paths.h"
#include "app/ui/kelto_palette.h"
#include "engine/worker.h"

namespace kelto {

QByteArray launchBackgroundLine(InterfaceTheme theme) {
    return KeltoPalette::of(theme).paperSoft.name(QColor::HexRgb).toLower().toLatin1() + '\n';
}

QCoro::Task<void> rememberLaunchBackground(InterfaceTheme theme) {
    const QByteArray line = launchBackgroundLine(theme);
    auto write = [line] {
        const std::optional<QString> folder = appDataPathOrNull();
        if (!folder) return;
        const QString path = *folder + QStringLiteral("/launch_background");
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == line) return;
        existing.close();
        // The data folder is private from its creation, whoever makes it first.
        try {
            createPrivateFolders(*folder);
        } catch (const std::exception&) {
            return;  // nothing is reported: the next start paints the default
        }
        // In place, as the host reads it: no temporary file, no mode change.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(line);
        file.flush();
    };
    auto written = runOnWorker(std::move(write));
    co_await written;
}

}  // namespace kelto
