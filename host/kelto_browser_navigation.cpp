/*
 * Pairs each tab's waiting call with a timer in one map entry. begin first ends the tab's older
 * call, then stores a fresh reply and returns a task on it. finish takes the entry out before it
 * settles the reply, so the document callback already sees the tab as not pending.
 */
#include "host/kelto_browser_navigation.h"

namespace kelto {

KeltoBrowserNavigation::KeltoBrowserNavigation(QObject* context, std::function<void(const QString&)> timedOut,
                                               std::function<Json(const QString&)> document)
    : m_context(context), m_timedOut(std::move(timedOut)), m_document(std::move(document)) {}

QCoro::Task<Json> KeltoBrowserNavigation::begin(const QString& tabId) {
    finish(tabId, QStringLiteral("导航已被新的地址替换"));
    Entry& entry = m_replies[tabId];
    entry.timeout = Clock::current().singleShot(
        kTimeoutMs,
        [this, tabId] {
            if (!pending(tabId)) return;
            m_timedOut(tabId);
            finish(tabId, QStringLiteral("网页加载超时"));
        },
        m_context);
    // The copy shares its state with the entry's reply, so the waiter gets its answer even after
    // finish has erased the entry.
    KeltoBrowserReply reply = entry.reply;
    return reply.wait();
}

void KeltoBrowserNavigation::finish(const QString& tabId, const std::optional<QString>& error,
                                    const std::optional<Json>& document) {
    const auto found = m_replies.find(tabId);
    if (found == m_replies.end()) return;
    KeltoBrowserReply reply = found->second.reply;
    m_replies.erase(found);  // cancels the time-out
    if (error) {
        reply.fail(ChannelError(QStringLiteral("navigation_failed"), *error));
    } else {
        reply.succeed(document ? *document : m_document(tabId));
    }
}

}  // namespace kelto
