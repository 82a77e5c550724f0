/*
 * Names notice tones and derives the key under which a notice counts as dismissed.
 */
#include "app/ui/service_notice.h"

#include "engine/text.h"

namespace kelto {

QString enumName(KeltoNoticeTone tone) {
    switch (tone) {
        case KeltoNoticeTone::info: return QStringLiteral("info");
        case KeltoNoticeTone::warning: return QStringLiteral("warning");
        case KeltoNoticeTone::danger: return QStringLiteral("danger");
    }
    return QStringLiteral("info");
}

QString serviceNoticeDismissKey(const ServiceNoticeData& notice) {
    // An absent key and one of blanks alone both end up empty here and fall through to the key
    // built from the content, where the tone keeps equally worded notices apart.
    QString key = text::trimmed(notice.dismissKey.value_or(QString()));
    if (!key.isEmpty()) return key;
    return enumName(notice.tone) + QLatin1Char('\n') + text::trimmed(notice.title) + QLatin1Char('\n') +
           text::trimmed(notice.message);
}

}  // namespace kelto
