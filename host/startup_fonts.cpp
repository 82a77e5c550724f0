/*
 * Lists the font families and lays out one throwaway line in the text font and one in the
 * monospace font. Neither line is drawn: what counts is the lookups they cause in Qt's font
 * database.
 */
#include "host/startup_fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTextLayout>
#include <QThread>

#include "engine/text_families.h"

namespace kelto::startupfonts {

QThread* prepare() {
    QThread* thread = QThread::create([] {
        QFontDatabase::families();
        QFont text;
        text.setFamilies(textfamilies::text());
        text.setPixelSize(13);
        QFont monospace;
        monospace.setFamilies(textfamilies::monospace());
        monospace.setStyleHint(QFont::Monospace);
        monospace.setPixelSize(12);
        // Latin and Han, the two scripts the first page writes in.
        for (const QFont& font : {text, monospace}) {
            QTextLayout layout(QStringLiteral("Kelto 正在读取"), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        }
    });
    thread->setObjectName(QStringLiteral("Kelto fonts"));
    // Connected before start(), so even a thread that ends at once is deleted, after which the
    // returned pointer dangles. The quit handler below has the thread as its context, so it
    // disappears with it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Qt's font database goes with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    thread->start();
    return thread;
}

}  // namespace kelto::startupfonts
