/*
 * Derives a process's visible identity from its title and reads a bundle identifier from a
 * property list. apply() changes the process state: it sets the application name, the kernel name
 * from processName(), and then the icon, whose text comes from iconText(). Titles are cut at
 * grapheme boundaries, so a combined character is never split.
 */
#include "runner/jorv_app_identity.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

#include <sys/prctl.h>

namespace kelto::jorvappidentity {

QString iconText(const QString& title) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    // An empty title has no next boundary and gives -1, hence a tile without text.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? title.left(end) : QString();
}

QImage icon(const QString& title) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(6, 6, 116, 116), 26, 26);
    painter.fillPath(tile, QColor::fromRgbF(0.96f, 0.95f, 0.92f));

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(54);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.07f, 0.48f, 0.60f));
    const QString text = iconText(title);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    const qreal height = metrics.height();
    const QPointF origin((128 - width) / 2, (128 - height) / 2);
    // drawText takes the baseline, not the top of the text, so the ascent is added to the centred
    // top.
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
    painter.end();
    return image;
}

QByteArray processName(const QString& title) {
    QByteArray name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QByteArray piece = title.mid(start, end - start).toUtf8();
        // Counts UTF-8 bytes: five three-byte characters fit. A first cluster over 15 bytes leaves
        // the name empty.
        if (name.size() + piece.size() > 15) break;
        name += piece;
        start = end;
    }
    return name;
}

void apply(const QString& title) {
    QCoreApplication::setApplicationName(title);
    const QByteArray name = processName(title);
    // PR_SET_NAME names the calling thread, so this names the process only when called on the main
    // thread.
    prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
    // Pixmaps need a QGuiApplication; without one only the names are set.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon(title))));
    }
}

QString bundleIdentifier(const QString& executableDir) {
    QFile file(executableDir + QStringLiteral("/../Info.plist"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The property list's top-level dictionary: <key>CFBundleIdentifier</key><string>…</string>.
    QXmlStreamReader xml(&file);
    int depth = 0;
    bool wanted = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            // plist (1) > dict (2) > key/string (3)
            if (depth == 3 && name == QLatin1String("key")) {
                wanted = xml.readElementText() == QLatin1String("CFBundleIdentifier");
                // readElementText() has already consumed the end tag, so the loop will not see it
                // and the depth returns to 2 here.
                --depth;
                continue;
            }
            if (depth == 3 && wanted) {
                if (name == QLatin1String("string")) return xml.readElementText();
                // The key's value is not a string, so a later string belongs to another key.
                wanted = false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return {};
}

}  // namespace kelto::jorvappidentity
