#include "host/kelto_popups.h"

#include "host/kelto_browser_url_rules.h"

namespace kelto {

std::optional<KeltoPopups::Opening> KeltoPopups::decide(const QString& openerId, bool officeTab,
                                                        const std::optional<QString>& fileRoot, const QUrl& requested) {
    if (officeTab) return std::nullopt;
    // Chromium hands a request without an address over as its marker for
    // an address it filtered out.
    const QString text = requested.toString(QUrl::FullyEncoded);
    const QString address = text == QLatin1String("about:blank#blocked") ? QString() : text;
    if (!address.isEmpty() && !browserurl::allowed(requested, fileRoot)) return std::nullopt;
    ++m_openedCount;
    return Opening{openerId + QStringLiteral(".opened-") + QString::number(m_openedCount), address};
}

}  // namespace kelto
