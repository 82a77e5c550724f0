#include "host/startup_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QTextLayout>
#include <QtConcurrent>

#include "engine/text_families.h"

namespace kelto::startupfonts {

QFuture<void> prepare() {
    return QtConcurrent::run([] {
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
}

}  // namespace kelto::startupfonts
