#pragma once

// The one pending "navigate" call of each tab: its reply and its 30-second
// time-out on the clock. Whatever ends a load ends the call through
// `finish`; the other finishing events then find nothing.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "engine/clock.h"
#include "engine/json.h"
#include "host/kelto_browser_reply.h"

namespace kelto {

class KeltoBrowserNavigation {
public:
    static constexpr qint64 kTimeoutMs = 30'000;

    // `timedOut` runs for a tab whose call waited too long, before the call
    // fails (the host stops the tab's load there). `document` gives the
    // tab's {url, title} when a finish brings none.
    KeltoBrowserNavigation(QObject* context, std::function<void(const QString&)> timedOut,
                           std::function<Json(const QString&)> document);

    // Starts waiting for `tabId`, ending an earlier call of it first.
    QCoro::Task<Json> begin(const QString& tabId);
    // Ends the tab's pending call: an error text fails it, else it answers
    // `document` or the tab's current one.
    void finish(const QString& tabId, const std::optional<QString>& error, const std::optional<Json>& document = {});
    bool pending(const QString& tabId) const { return m_replies.count(tabId) != 0; }

private:
    struct Entry {
        KeltoBrowserReply reply;
        Timer timeout;
    };
    QObject* m_context;
    std::function<void(const QString&)> m_timedOut;
    std::function<Json(const QString&)> m_document;
    std::map<QString, Entry> m_replies;
};

}  // namespace kelto
