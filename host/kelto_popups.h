#pragma once

// Tabs a page opens: which requests for a new window get one, and the ids
// they carry. One counter for the whole host, so ids never repeat.

#include <QString>
#include <QUrl>

#include <optional>

namespace kelto {

class KeltoPopups {
public:
    struct Opening {
        QString id;
        // The request's address as the "opened" event reports it; empty
        // when the request has none.
        QString url;
    };

    // What a request of the tab `openerId` opens, or none: an office tab
    // opens nothing, nor does an address its opener may not show. A request
    // without an address opens a blank tab. Each opening raises the counter.
    std::optional<Opening> decide(const QString& openerId, bool officeTab, const std::optional<QString>& fileRoot,
                                  const QUrl& requested);

    int openedCount() const { return m_openedCount; }

private:
    int m_openedCount = 0;
};

}  // namespace kelto
