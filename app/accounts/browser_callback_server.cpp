/*
 * Receives one browser call-back and lets two coroutines, firstRequest() and answer(), work with
 * the server's request handler. They meet in a shared State: the handler stores the first request
 * and waits, firstRequest() returns it, and answer() supplies the reply the handler sends. Latches
 * mark each stage, and data is stored before its latch opens. The normal order is listen(),
 * firstRequest(), answer(), while close() ends every wait at any point.
 */
#include "app/accounts/browser_callback_server.h"

#include <coroutine>
#include <vector>

#include "app/accounts/account_http.h"
#include "engine/clock.h"
#include "engine/http/loopback_http_server.h"

namespace kelto {

namespace {

// Opens once; everyone waiting, and everyone who comes later, goes on.
class Latch {
public:
    bool isOpen() const { return m_open; }
    // The flag is set first, so resumed code that waits again goes straight on and a nested open()
    // returns at once. The handles sit in a local list, so the loop no longer touches the latch
    // while it resumes them.
    void open() {
        if (m_open) return;
        m_open = true;
        auto waiting = std::move(m_waiters);
        m_waiters.clear();
        for (auto handle : waiting) handle.resume();
    }
    auto wait() {
        struct Awaiter {
            Latch& latch;
            bool await_ready() const noexcept { return latch.m_open; }
            void await_suspend(std::coroutine_handle<> handle) { latch.m_waiters.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

}  // namespace

// Held by shared pointer so that a suspended coroutine can still read it after the server object
// is gone.
struct BrowserCallbackServer::State {
    bool closed = false;
    bool timedOut = false;
    std::optional<HttpRequest> first;
    std::optional<HttpResponse> reply;
    Latch decided;     // a first request, the time-out or the close
    Latch replyReady;  // the answer to the first request is known
    Latch replyDone;   // that answer is out, or its connection went
    Latch closedLatch;
};

CallbackTimeout::CallbackTimeout(qint64 timeoutMs)
    : Failure(QStringLiteral("timeout"), QStringLiteral("TimeoutException after ") + durationText(timeoutMs) +
                                             QStringLiteral(": No stream event")) {}

BrowserCallbackServer::BrowserCallbackServer(QObject* parent) : QObject(parent), m_state(std::make_shared<State>()) {
    LoopbackHttpHooks hooks;
    // The hooks hold the state weakly, so they do not prolong its life; a request that finds it
    // gone is answered with 503.
    const std::weak_ptr<State> weak = m_state;
    hooks.handler = [weak](HttpRequest request) -> QCoro::Task<HttpResponse> {
        const auto state = weak.lock();
        if (!state || state->closed) co_return HttpResponse::empty(503);
        if (state->first) {
            // Another request decided already: this one goes with the close.
            co_await state->closedLatch.wait();
            co_return HttpResponse::empty(503);
        }
        // Stored before the latch opens, because open() resumes firstRequest() directly and that
        // reads it.
        state->first = std::move(request);
        state->decided.open();
        // The connection is held here until answer() provides a reply. If close() opens the latch
        // instead, no reply is set and the request gets 503.
        co_await state->replyReady.wait();
        if (!state->reply) co_return HttpResponse::empty(503);
        HttpResponse reply = *state->reply;
        co_return reply;
    };
    hooks.replyFinished = [weak](const HttpRequest&, bool) {
        // Only the first request's handler ever returns before the close.
        if (const auto state = weak.lock()) state->replyDone.open();
    };
    m_server = new LoopbackHttpServer({}, std::move(hooks), this);
}

BrowserCallbackServer::~BrowserCallbackServer() { close(); }

bool BrowserCallbackServer::listen() { return m_server->listen(); }
quint16 BrowserCallbackServer::port() const { return m_server->port(); }
QString BrowserCallbackServer::errorString() const { return m_server->errorString(); }
bool BrowserCallbackServer::isListening() const { return m_server->isListening(); }

QCoro::Task<std::optional<HttpRequest>> BrowserCallbackServer::firstRequest(qint64 timeoutMs) {
    const auto state = m_state;
    // A request that came earlier, or a server already closed, needs neither the timer nor the
    // wait.
    if (!state->first && !state->closed) {
        const std::weak_ptr<State> weak = state;
        Timer limit = Clock::current().singleShot(timeoutMs, [weak] {
            if (const auto s = weak.lock()) {
                s->timedOut = true;
                s->decided.open();
            }
        });
        co_await state->decided.wait();
    }
    // Tested before the closed flag, so a request that arrived is still returned when the server
    // was closed meanwhile. It is copied, not moved, since answer() checks that it is there.
    if (state->first) {
        std::optional<HttpRequest> first = state->first;
        co_return first;
    }
    if (state->closed) co_return std::nullopt;
    throw CallbackTimeout(timeoutMs);
}

// Without a first request, or after a close, the response is dropped and the server just closes.
// Otherwise the reply is set before replyReady opens, as the handler resumes inside that call.
QCoro::Task<void> BrowserCallbackServer::answer(HttpResponse response) {
    const auto state = m_state;
    const QPointer<BrowserCallbackServer> self(this);
    if (!state->closed && state->first) {
        state->reply = std::move(response);
        state->replyReady.open();
        co_await state->replyDone.wait();
    }
    // The object may have been destroyed during the wait, so the guarded pointer decides whether
    // close() can still be called.
    if (self) close();
}

// The closed flag goes up before any latch opens, so woken coroutines see it: firstRequest() then
// returns none if no request came. All four latches open so that no coroutine stays suspended, and
// the local pointer keeps them alive if a resumed one deletes this object.
void BrowserCallbackServer::close() {
    const auto state = m_state;
    state->closed = true;
    m_server->close();
    state->decided.open();
    state->replyReady.open();
    state->replyDone.open();
    state->closedLatch.open();
}

}  // namespace kelto
