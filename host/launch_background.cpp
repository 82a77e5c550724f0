#include "host/launch_background.h"

#include <QFile>

#include "app/accounts/storage_paths.h"

namespace kelto {

QColor defaultLaunchBackground() { return QColor::fromRgbF(0.925f, 0.922f, 0.902f, 1.0f); }

std::optional<QColor> parseLaunchBackground(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#'))) return std::nullopt;
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    // toUInt accepts a sign or "0x"; six hex digits only.
    for (QChar c : text.mid(1)) {
        if (!isxdigit(c.toLatin1())) return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

std::optional<QColor> launchBackground() {
    const auto folder = appDataPathOrNull();
    if (!folder) return std::nullopt;
    QFile file(*folder + QStringLiteral("/launch_background"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The file is a few bytes; anything long is not ours.
    return parseLaunchBackground(file.read(64));
}

}  // namespace kelto
