/*
 * Keeps a few named secrets as items of one keychain service and answers the channel calls that
 * read, change and delete them. The handler checks the key at once, copies what the work needs and
 * runs the whole operation as a single job on the given queue, so a comparison, its write and its
 * read-back stay together there. Failures inside the job travel as KeychainError and become
 * channel errors after the await. A failed comparison and an unknown method come back as an
 * outcome instead and are thrown there too.
 */
#include "host/kelto_credential_store.h"

#include <QRegularExpression>

#include "engine/serial_queue.h"
#include "engine/text.h"

namespace kelto {

namespace {

using namespace keychain_status;

const QString kKeyMessage = QStringLiteral("无效的凭证存储项。");
const QString kChangedMessage = QStringLiteral("配置已更新，请刷新。");
const QString kUnavailableMessage = QStringLiteral("无法访问系统钥匙串，请解锁后重试。");

// A string argument of at most `limit` UTF-8 bytes, else a parameter error.
QByteArray textArgument(const Json& arguments, const char* name, qsizetype limit) {
    const auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_string()) throw KeychainError(kParam);
    const std::string& value = it->get_ref<const std::string&>();
    QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    // A value of exactly `limit` bytes passes. The encoding is checked before storing because
    // read() refuses bytes that do not decode: a bad value could be written but not read again.
    if (bytes.size() > limit || text::firstInvalidUtf8(bytes) >= 0) throw KeychainError(kParam);
    return bytes;
}

// No value becomes null while an empty text stays "", so the caller can tell a missing item from
// an empty one.
Json textOrNull(const std::optional<QString>& value) {
    if (!value) return nullptr;
    return value->toStdString();
}

}  // namespace

QString KeltoCredentialStore::defaultService() { return QStringLiteral(KELTO_MAKER_PREFIX ".wendrix.credentials"); }

bool KeltoCredentialStore::isValidKey(const QString& key) {
    // Anchored, so the whole key must match: "mcp_" and 64 lowercase hex digits, 68 characters in
    // all. After this check the bare prefix test in isMcpKey() is enough to tell the kinds apart.
    static const QRegularExpression mcp(QRegularExpression::anchoredPattern(QStringLiteral("mcp_[a-f0-9]{64}")));
    return key == QLatin1String("account_session") || key == QLatin1String("copilot_providers") ||
           mcp.match(key).hasMatch();
}

KeltoCredentialStore::KeltoCredentialStore(QString service, std::shared_ptr<KeychainBackend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

std::optional<QString> KeltoCredentialStore::read(const QString& key, bool interactive) const {
    // The true asks for the secret, which is used below; write() and remove() pass false, as they
    // need just the ids.
    const auto items = m_backend->items(m_service, key, true, interactive);
    if (items.empty()) return std::nullopt;
    auto text = text::decodeUtf8Strictly(items.front().secret);
    // Thrown rather than answered as absent: otherwise a compareAndWrite that expects no item
    // would take a damaged one for missing and overwrite it.
    if (!text) throw KeychainError(kDecode);
    return text;
}

void KeltoCredentialStore::write(const QString& key, const QByteArray& value, bool interactive) const {
    const auto items = m_backend->items(m_service, key, false, interactive);
    if (items.empty()) {
        m_backend->add(m_service, key, QStringLiteral("Kelto — ") + key, value, interactive);
        return;
    }
    // Duplicates under the same service and key all get the new secret, because read() takes
    // whichever item comes first.
    for (const auto& item : items) m_backend->setSecret(item.id, value, interactive);
}

void KeltoCredentialStore::remove(const QString& key) const {
    // With no matching item the loop does nothing, so deleting a missing key succeeds.
    for (const auto& item : m_backend->items(m_service, key, false, true)) m_backend->remove(item.id, true);
}

// The queue is held as a bare pointer and must outlive the handler's calls; the store is shared,
// and a queued job keeps it alive.
MethodHandler KeltoCredentialStore::channelHandler(std::shared_ptr<KeltoCredentialStore> store, SerialQueue* queue) {
    return [store = std::move(store), queue](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        const auto keyEntry = arguments.is_object() ? arguments.find("key") : arguments.end();
        // Checked before the method name is looked at, so a bad key gives this error even for an
        // unknown method.
        if (!arguments.is_object() || arguments.empty() || keyEntry == arguments.end() || !keyEntry->is_string() ||
            !isValidKey(QString::fromStdString(keyEntry->get<std::string>()))) {
            throw ChannelError(QStringLiteral("invalid_credential_key"), kKeyMessage);
        }
        const QString key = QString::fromStdString(keyEntry->get<std::string>());
        // The call's own references do not outlive the first suspension.
        const QString methodName = method;  // NOLINT(performance-unnecessary-copy-initialization): see above
        enum class Outcome { Value, Changed, NotImplemented };
        struct Answer {  // NOLINT(bugprone-exception-escape): its implicit moves are Json's, which throw nothing
            Outcome outcome = Outcome::Value;
            Json value;
        };
        auto work = [store, method = methodName, arguments, key]() -> Answer {
            if (method == QLatin1String("read")) {
                const auto flag = arguments.find("interactive");
                // Without a boolean flag the key decides: "account_session" may prompt, an MCP key
                // may not. A flag of another type is ignored, not refused.
                const bool interactive =
                    flag != arguments.end() && flag->is_boolean() ? flag->get<bool>() : !isMcpKey(key);
                return {Outcome::Value, textOrNull(store->read(key, interactive))};
            }
            if (method == QLatin1String("compareAndWrite")) {
                if (!isMcpKey(key)) throw KeychainError(kParam);
                const auto expected = arguments.find("expected");
                // Null is a real expectation, that no item exists, so leaving the entry out is an
                // error and cannot be taken for it.
                if (expected == arguments.end() || !(expected->is_null() || expected->is_string())) {
                    throw KeychainError(kParam);
                }
                const QByteArray value = textArgument(arguments, "value", kCompareAndWriteLimit);
                // No step prompts: the check, the write and the read-back
                // must not be held up by the user.
                const auto current = store->read(key, false);
                // A missing item matches null but not "", and a stored "a" matches "a" but not
                // null.
                const bool same =
                    expected->is_null() ? !current : current && current->toStdString() == expected->get<std::string>();
                if (!same) return {Outcome::Changed, nullptr};
                store->write(key, value, false);
                return {Outcome::Value, textOrNull(store->read(key, false))};
            }
            if (method == QLatin1String("write")) {
                // MCP keys change through compareAndWrite alone, so no plain write can skip the
                // comparison.
                if (isMcpKey(key)) throw KeychainError(kParam);
                store->write(key, textArgument(arguments, "value", kWriteLimit));
                return {Outcome::Value, nullptr};
            }
            if (method == QLatin1String("delete")) {
                if (isMcpKey(key)) throw KeychainError(kParam);
                store->remove(key);
                return {Outcome::Value, nullptr};
            }
            return {Outcome::NotImplemented, nullptr};
        };
        Answer answer;
        try {
            auto task = queue->run(std::move(work));
            answer = co_await task;
        } catch (const KeychainError& error) {
            // Parameter errors from the job arrive here too; the status passed along tells them
            // from a locked keychain.
            throw ChannelError(QStringLiteral("keychain_unavailable"), kUnavailableMessage, error.status());
        }
        if (answer.outcome == Outcome::Changed)
            throw ChannelError(QStringLiteral("credential_changed"), kChangedMessage);
        if (answer.outcome == Outcome::NotImplemented)
            throw MethodNotImplemented(QString::fromLatin1(kChannel), methodName);
        Json value = std::move(answer.value);
        co_return value;
    };
}

}  // namespace kelto
