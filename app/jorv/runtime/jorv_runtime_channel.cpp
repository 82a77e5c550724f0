/*
 * Runs one session of a Jorv app: it holds the current page, the field values, the last snapshot
 * and the state of a save, and exchanges them with the service through a transport. start() reads
 * and then subscribes; input() edits values; save() freezes them into m_pending, dispatches that
 * and reads back, and applySnapshot() merges each read. After a co_await, the coroutines check
 * that the object still exists, is not retired and has the same m_generation before touching
 * state. retire() and dispose() raise m_generation, so replies still under way are dropped.
 */
#include "app/jorv/runtime/jorv_runtime_channel.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/runtime/jorv_page.h"
#include "app/jorv/runtime/jorv_request_key.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

const QString kReadFailed = QStringLiteral("读取失败，请检查连接后重试。");
// Shown while no dispatch has been confirmed; the request stays in m_pending, so the next save()
// sends the same one.
const QString kSaveUnknown = QStringLiteral("保存结果尚未确认。可重试同一次保存，或检查服务端内容。");
// Shown when the dispatch succeeded but the read after it failed; the next save() skips the
// dispatch.
const QString kSavedNotReread = QStringLiteral("已保存，刷新未完成。重试只读取保存结果。");
const QString kRevoked = QStringLiteral("会话已结束，请重新打开应用。");

// The pointer must not be null. Exceptions other than JorvFailure carry no code and become the
// general one.
QString codeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const JorvFailure& failure) {
        return failure.code();
    } catch (...) {
        return QStringLiteral("REQUEST_FAILED");
    }
}

// Searches anywhere in the code, case-sensitively, so the pattern CLOSED also matches
// SESSION_CLOSED.
bool matches(const QString& code, const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(code).hasMatch();
}

// A limit of the wrong type, such as min given as "3", yields nothing and is thus not enforced.
std::optional<double> finiteNumber(const Json& props, const char* key) {
    const auto it = props.find(key);
    if (it == props.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Only floating-point values go through numberText; integers avoid the double, which cannot hold
// every 64-bit value exactly.
QString valueText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return jsonToQString(value.get_ref<const std::string&>());
    if (value.is_number_float()) return JorvRuntimeChannel::numberText(value.get<double>());
    return jsonTextForm(value);
}

// false and 0 are not blank, so a required toggle passes while switched off.
bool isBlankValue(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_string()) return text::isBlank(jsonToQString(value.get_ref<const std::string&>()));
    if (value.is_array()) return value.empty();
    return false;
}

Json copyOf(const Json& value) { return parseJson(dumpJson(value)); }

}  // namespace

// m_values is filled from m_document, not from the moved-from parameter, so m_document must be
// declared before it. m_hasTransport records whether a transport was given: without one the
// channel is an edit preview and is ready at once.
JorvRuntimeChannel::JorvRuntimeChannel(JorvDocument document, JorvRuntimeTransport* transport, QObject* parent)
    : QObject(parent),
      m_document(std::move(document)),
      m_transport(transport),
      m_hasTransport(transport != nullptr),
      m_values(m_document.initialValues()) {
    const auto pages = m_document.pages();
    if (!pages.empty()) m_page = pages.front().id();
    m_status = m_hasTransport ? QStringLiteral("loading") : QStringLiteral("ready");
    if (transport) m_events = connect(transport, &JorvRuntimeTransport::event, this, &JorvRuntimeChannel::onEvent);
}

JorvRuntimeChannel::~JorvRuntimeChannel() { dispose(); }

void JorvRuntimeChannel::notify() {
    if (!m_disposed) emit changed();
}

// Values are locked while a request runs, before the first snapshot arrives, and while a save is
// pending, whose input must stay as it was sent. A preview needs no snapshot.
bool JorvRuntimeChannel::editable() const {
    return !m_retired && !m_busy && !m_pending && (!m_hasTransport || m_snapshot.has_value());
}

QCoro::Task<void> JorvRuntimeChannel::start() {
    if (!m_hasTransport || m_retired) co_return;
    QPointer<JorvRuntimeChannel> self(this);
    auto loading = load();
    co_await loading;
    // A failed read that did not retire the channel still goes on to subscribe, so a later change
    // event can trigger the missing read.
    if (!self || m_retired || !m_transport) co_return;
    try {
        auto subscribing = m_transport->request(QStringLiteral("subscribe"));
        co_await subscribing;
    } catch (const std::exception&) {
        // Without change events the app still reads on every user action.
    }
}

void JorvRuntimeChannel::applySnapshot(Json snapshot) {
    if (snapshot.is_object()) {
        const auto fields = snapshot.find("fields");
        if (fields != snapshot.end() && fields->is_object()) {
            // Only ids the document knows are overwritten, and a field the snapshot lacks keeps
            // its value. With values {a:"1", b:"2"} and fields {b:"9", c:"3"} the result is
            // {a:"1", b:"9"}.
            for (auto& [id, value] : m_values.items()) {
                const auto field = fields->find(id);
                if (field != fields->end()) value = *field;
            }
        }
    }
    m_snapshot = std::move(snapshot);
    // Dropping the pending request makes the next save() build a new one, with a new key and this
    // snapshot's markers.
    m_pending.reset();
    m_dirty = false;
    m_status = QStringLiteral("ready");
}

QCoro::Task<void> JorvRuntimeChannel::load(bool discard) {
    if (m_retired || m_busy || !m_hasTransport || !m_transport) co_return;
    // Without discard, a read never replaces unsaved edits or an unconfirmed save. With it, a
    // successful read clears both.
    if (!discard && (m_dirty || m_pending)) co_return;
    m_busy = true;
    m_status = QStringLiteral("loading");
    m_message = QStringLiteral("正在读取…");
    notify();
    const qint64 generation = m_generation;
    QPointer<JorvRuntimeChannel> self(this);
    std::exception_ptr error;
    Json result;
    try {
        auto querying = m_transport->request(QStringLiteral("query"));
        result = co_await querying;
    } catch (...) {
        error = std::current_exception();
    }
    // self is tested first because the other tests read members. m_busy needs no reset on this
    // path, since retire() has already cleared it.
    if (!self || m_retired || m_generation != generation) co_return;
    if (error) {
        recordFailure(error, kReadFailed);
    } else {
        applySnapshot(std::move(result));
        m_message.clear();
    }
    // recordFailure may have retired the channel, which has then set its own status and sent its
    // own notification.
    if (m_retired || m_generation != generation) co_return;
    m_busy = false;
    notify();
}

// Rebuilds m_errors for the nodes of every page, so a fault on a page not on view also blocks the
// save.
bool JorvRuntimeChannel::validate() {
    m_errors = Json::object();
    for (const JorvNode& node : m_document.nodes()) {
        const std::string id = node.id().toStdString();
        const Json value = m_values.value(id, Json());
        const Json props = node.props();
        // Only a boolean true marks a node as required. A blank optional number field falls
        // through to numberFieldError, which accepts it.
        if (props.value("required", Json()) == Json(true) && isBlankValue(value)) {
            m_errors[id] = (QStringLiteral("请填写") + node.label()).toStdString();
        } else if (node.kind() == QLatin1String("numberField")) {
            const QString error = numberFieldError(value, props);
            if (!error.isEmpty()) m_errors[id] = error.toStdString();
        }
    }
    return m_errors.empty();
}

QCoro::Task<void> JorvRuntimeChannel::save() {
    if (m_retired || m_busy) co_return;
    if (!m_hasTransport) {
        m_message = QStringLiteral("编辑预览不写入应用数据。");
        notify();
        co_return;
    }
    if (!m_snapshot || !m_transport) co_return;
    if (m_snapshot->is_object() && m_snapshot->value("role", Json()) == Json("viewer")) {
        m_message = QStringLiteral("当前账户只有查看权限。");
        notify();
        co_return;
    }
    // A request left from a failed attempt is reused unchanged, without validating again. Its key
    // stays the same, so the retry is the same save and not a second one.
    if (!m_pending) {
        if (!validate()) {
            m_message = QStringLiteral("请检查标出的输入内容。");
            notify();
            co_return;
        }
        const Json& snapshot = *m_snapshot;
        // Reads a marker from the snapshot the values are based on, or null when the snapshot has
        // none.
        const auto marker = [&](const char* key) {
            return snapshot.is_object() ? snapshot.value(key, Json()) : Json();
        };
        Json request = Json::object();
        request["key"] = jorvRequestKey().toStdString();
        request["input"] = copyOf(m_values);
        request["revision"] = marker("revision");
        request["epoch"] = marker("epoch");
        request["digest"] = marker("digest");
        request["action"] = "save";
        m_pending = std::move(request);
    }
    const qint64 generation = m_generation;
    m_busy = true;
    m_status = QStringLiteral("loading");
    m_message = QStringLiteral("正在保存…");
    notify();
    QPointer<JorvRuntimeChannel> self(this);
    std::exception_ptr error;
    try {
        // "committed" is a local flag inside m_pending. Once the dispatch has succeeded, a retry
        // goes straight to the query and does not write again.
        if (!m_pending->value("committed", false)) {
            Json sent = *m_pending;
            sent.erase("committed");
            auto dispatching = m_transport->request(QStringLiteral("dispatch"), std::move(sent));
            co_await dispatching;
            if (!self || m_retired || m_generation != generation) co_return;
            (*m_pending)["committed"] = true;
            m_dirty = false;
        }
        // The transport may have gone during the dispatch. Thrown inside the try, this code
        // reaches recordFailure, matches CLOSED and retires the channel.
        if (!m_transport) throw JorvFailure(QStringLiteral("SESSION_CLOSED"));
        auto querying = m_transport->request(QStringLiteral("query"));
        Json result = co_await querying;
        if (!self || m_retired || m_generation != generation) co_return;
        applySnapshot(std::move(result));
        m_message = QStringLiteral("已保存");
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_retired || m_generation != generation) co_return;
    if (error) {
        // Read before recordFailure, because retiring clears m_pending. Otherwise m_pending
        // survives the failure, and fields stay locked until a retry or a discarding load()
        // succeeds.
        const bool committed = m_pending && m_pending->value("committed", false);
        recordFailure(error, committed ? kSavedNotReread : kSaveUnknown);
        if (m_retired) co_return;
    }
    m_busy = false;
    notify();
}

// The tests run in order and the first match wins: SESSION_EXPIRED retires, REVISION_CONFLICT
// gives conflict, REQUEST_TIMEOUT gives offline, and REQUEST_FAILED gives error. Clearing m_busy
// and notifying are left to the caller unless the channel retires.
void JorvRuntimeChannel::recordFailure(const std::exception_ptr& error, const QString& text) {
    const QString code = codeOf(error);
    if (matches(code, "REVOKED|FORBIDDEN|CLOSED|EXPIRED|STALE_ACCOUNT")) return retire();
    if (code.contains(QLatin1String("CONFLICT")))
        m_status = QStringLiteral("conflict");
    else if (matches(code, "OFFLINE|UNAVAILABLE|TIMEOUT"))
        m_status = QStringLiteral("offline");
    else
        m_status = QStringLiteral("error");
    m_message = text;
}

// Ignored while a read or save is running; the action "none" matches no branch and does nothing.
QCoro::Task<void> JorvRuntimeChannel::action(const JorvNode& node) {
    if (m_retired || m_busy) co_return;
    if (node.props().value("disabled", Json()) == Json(true)) co_return;
    const QString kind = node.action();
    if (kind == QLatin1String("navigate")) {
        navigate(node.target());
    } else if (kind == QLatin1String("notice")) {
        m_message = node.target();
        notify();
    } else if (kind == QLatin1String("save")) {
        auto saving = save();
        co_await saving;
    }
}

// Unknown pages are ignored. From page b with history [a], going to c leaves [a, b]; with root it
// leaves an empty history. Naming the current page returns early, so even root keeps the history
// then.
void JorvRuntimeChannel::navigate(const QString& pageId, bool root) {
    if (m_retired || pageId == m_page) return;
    bool exists = false;
    for (const JorvPage& page : m_document.pages()) exists = exists || page.id() == pageId;
    if (!exists) return;
    if (root)
        m_history.clear();
    else
        m_history.push_back(m_page);
    m_page = pageId;
    notify();
}

void JorvRuntimeChannel::back() {
    if (m_retired || m_history.isEmpty()) return;
    m_page = m_history.takeLast();
    notify();
}

void JorvRuntimeChannel::input(const QString& id, const Json& value) {
    const std::string key = id.toStdString();
    // Ids without an entry in m_values are refused, so input cannot add fields the document does
    // not define.
    if (!editable() || !m_values.contains(key)) return;
    m_values[key] = value;
    // Clears just this field's error; the others stay until the next validate().
    m_errors.erase(key);
    m_dirty = true;
    m_message = QStringLiteral("有未保存的修改");
    notify();
}

// Failures reach the caller as exceptions and leave status and message alone unless the channel
// retires. m_busy is neither tested nor set, so such a call may overlap a read or save.
QCoro::Task<Json> JorvRuntimeChannel::request(QString method, Json input) {
    if (m_retired) throw JorvFailure(QStringLiteral("SESSION_CLOSED"));
    if (!m_hasTransport || !m_transport) throw JorvFailure(QStringLiteral("PREVIEW_UNBOUND"));
    const qint64 generation = m_generation;
    QPointer<JorvRuntimeChannel> self(this);
    std::exception_ptr error;
    Json result;
    try {
        auto requesting = m_transport->request(std::move(method), std::move(input));
        result = co_await requesting;
    } catch (...) {
        error = std::current_exception();
    }
    // A reply arriving after the session ended is reported as closed even if it succeeded, so the
    // caller does not act on it.
    if (!self || m_retired || m_generation != generation) throw JorvFailure(QStringLiteral("SESSION_CLOSED"));
    if (error) {
        // Narrower than the list in recordFailure: a plain FORBIDDEN goes to the caller and the
        // session continues.
        if (matches(codeOf(error), "SESSION_CLOSED|SESSION_EXPIRED|STALE_ACCOUNT|ACCOUNT_CHANGED|PACKAGE_REVOKED"))
            retire();
        std::rethrow_exception(error);
    }
    co_return result;
}

QCoro::Task<void> JorvRuntimeChannel::refreshSystem(QString nodeId, QString method, Json input) {
    if (m_retired) co_return;
    const qint64 generation = m_generation;
    // Numbers the refreshes per node so that the latest wins. If refresh 1 is still waiting when
    // refresh 2 starts, reply 1 finds 2 in the map and is dropped, whichever arrives first.
    const qint64 sequence = ++m_systemSequence[nodeId];
    const std::string key = nodeId.toStdString();
    m_system[key] = Json{{"state", "loading"}, {"message", "正在读取…"}};
    notify();
    QPointer<JorvRuntimeChannel> self(this);
    bool failed = false;
    Json result;
    try {
        auto requesting = request(std::move(method), std::move(input));
        result = co_await requesting;
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || m_retired || m_generation != generation || m_systemSequence.value(nodeId) != sequence) co_return;
    if (failed) {
        // In a preview, request() throws PREVIEW_UNBOUND, which is shown as an empty state with a
        // hint and not as an error.
        m_system[key] = m_hasTransport ? Json{{"state", "error"}, {"message", "未能读取，请检查权限或连接后重试。"}}
                                       : Json{{"state", "empty"}, {"message", "试用或运行时连接当前应用的系统信道。"}};
    } else if (result.is_object() && result.contains("state")) {
        // A result that brings its own state is stored as it is, without the data wrapper used
        // below.
        m_system[key] = result;
    } else {
        // Only an empty array counts as empty; null or an empty object is ready. This must be
        // worked out before the result is moved away.
        const bool empty = result.is_array() && result.empty();
        m_system[key] = Json{{"state", empty ? "empty" : "ready"}, {"message", empty ? "暂无记录" : ""}};
        m_system[key]["data"] = std::move(result);
    }
    notify();
}

void JorvRuntimeChannel::clearSystem(const QString& nodeId) {
    // Raising the number, rather than removing it, makes a reply still under way miss its match,
    // so it cannot bring the entry back.
    ++m_systemSequence[nodeId];
    m_system.erase(nodeId.toStdString());
}

void JorvRuntimeChannel::updateDocument(JorvDocument document) {
    if (m_retired || document.text() == m_document.text()) return;
    m_document = std::move(document);
    // Carries edits over by node id: surviving fields keep their value, new ones take their
    // initial value and removed ones vanish. Values {a:"x", b:"y"} with new initials {b:"", c:"1"}
    // become {b:"y", c:"1"}.
    const Json initial = m_document.initialValues();
    Json values = Json::object();
    for (const auto& [id, value] : m_values.items()) {
        if (initial.contains(id)) values[id] = value;
    }
    for (const auto& [id, value] : initial.items()) {
        if (!values.contains(id)) values[id] = value;
    }
    m_values = std::move(values);
    QStringList pageIds;
    for (const JorvPage& page : m_document.pages()) pageIds << page.id();
    // When the current page is gone, the first page takes its place; vanished pages also leave the
    // history, so back() cannot land on one.
    if (!pageIds.contains(m_page)) m_page = pageIds.value(0);
    QStringList history;
    for (const QString& id : std::as_const(m_history)) {
        if (pageIds.contains(id)) history << id;
    }
    m_history = std::move(history);
    notify();
}

void JorvRuntimeChannel::onEvent(const Json& event) {
    const std::string name = event.value("event", "");
    if (name == "account.changed" || name == "service.failed" || name == "session.closed" || name == "closed")
        return retire();
    if (name == "changed" || name == "instance.changed" || name == "data.changed") {
        // The event is dropped, not queued. This keeps edits and pending saves intact, and a
        // running save reads the data again itself.
        if (m_dirty || m_busy || m_pending) return;
        detach(load(), QStringLiteral("Jorv app read"));
    }
}

void JorvRuntimeChannel::retire() {
    if (m_retired) return;
    m_retired = true;
    // Makes every waiting coroutine return without touching state. They no longer reset m_busy
    // themselves, so it is cleared below.
    ++m_generation;
    m_values = Json::object();
    m_snapshot.reset();
    m_pending.reset();
    m_system = Json::object();
    m_errors = Json::object();
    m_dirty = false;
    m_busy = false;
    m_status = QStringLiteral("revoked");
    m_message = kRevoked;
    notify();
}

// Called by the destructor and harmless when repeated. Unlike retire() it sends no notification,
// since m_disposed silences notify().
void JorvRuntimeChannel::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_retired = true;
    ++m_generation;
    disconnect(m_events);
    if (m_transport) {
        // Straight through the transport: the channel is retired already.
        auto unsubscribing = [](QPointer<JorvRuntimeTransport> transport) -> QCoro::Task<void> {
            // The transport is a parameter, not a capture: parameters live in the coroutine frame,
            // while captures would die with the lambda object at the end of this block.
            if (!transport) co_return;
            try {
                auto requesting = transport->request(QStringLiteral("unsubscribe"));
                co_await requesting;
            } catch (const std::exception&) {
                // Its outcome is of no interest any more.
            }
        };
        // A QCoro task starts at once and runs on after its handle is dropped, so the request
        // outlives this function and uses nothing of the channel.
        auto running = unsubscribing(m_transport);
        Q_UNUSED(running);
    }
    m_values = Json::object();
    m_system = Json::object();
    m_snapshot.reset();
    m_pending.reset();
}

// Gives the shortest text that reads back as the same double: 0.1 stays "0.1" and 5.0 becomes "5".
QString JorvRuntimeChannel::numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString JorvRuntimeChannel::numberFieldError(const Json& value, const Json& props) {
    const QString textForm = text::trimmed(valueText(value));
    if (textForm.isEmpty()) return {};
    // Accepts "5", "5.", ".5" and "-1e3". It refuses "0x10" and "inf", which strtod would take,
    // and "1,5", which strtod would read only in part.
    static const QRegularExpression kDecimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
    if (!kDecimal.match(textForm).hasMatch()) return QStringLiteral("请输入有效数字");
    // Lossless, because the pattern lets only ASCII through.
    const QByteArray ascii = textForm.toLatin1();
    const double number = std::strtod(ascii.constData(), nullptr);
    // A well-formed number can still overflow: "1e999" becomes infinity.
    if (!std::isfinite(number)) return QStringLiteral("请输入有效数字");
    const auto min = finiteNumber(props, "min");
    const auto max = finiteNumber(props, "max");
    const auto step = finiteNumber(props, "step");
    if (min && number < *min) return QStringLiteral("不能小于 ") + numberText(*min);
    if (max && number > *max) return QStringLiteral("不能大于 ") + numberText(*max);
    if (step && *step > 0) {
        // Steps count from min, or from 0 without one. With min 1 and step 0.5, 2 gives q = 2 and
        // passes, while 2.25 gives q = 2.5 and fails.
        const double base = min.value_or(0);
        const double q = (number - base) / *step;
        // Division leaves rounding noise: 0.3 / 0.1 is 2.9999999999999996, not 3. The fixed margin
        // covers such small q, and the relative one takes over above about 1.1 million steps.
        const double tolerance = std::max(1e-9, std::abs(q) * 8.881784197001252e-16);
        if (!std::isfinite(q) || std::abs(q - std::nearbyint(q)) > tolerance)
            return QStringLiteral("请按 ") + numberText(*step) + QStringLiteral(" 的间隔输入");
    }
    return {};
}

}  // namespace kelto
