/*
 * Supplies the vault key of a scope and the device identifier from the keychain, creating either
 * when it is absent. The channel handler checks the arguments, then runs readOrCreate on the
 * serial queue, which fetches both items through getOrCreate. A newly added item is settled by
 * listing again, so that writers racing each other end up with the same value. Keychain errors
 * leave the handler as one general channel error.
 */
#include "host/kelto_jorv_key_provider.h"

#include <QRegularExpression>
#include <QUuid>

#include <sys/random.h>

#include "engine/serial_queue.h"
#include "engine/text.h"

namespace kelto {

namespace {

using namespace keychain_status;

const QString kScopeMessage = QStringLiteral("无效的应用密钥范围");
const QString kUnavailableMessage = QStringLiteral("无法访问应用密钥，请解锁系统钥匙串后重试。");

// The result is Base64 text of 32 random bytes, always 44 characters long; readOrCreate checks for
// exactly this form.
QString randomVaultKey() {
    QByteArray bytes(32, '\0');
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
        const ssize_t n = ::getrandom(bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw KeychainError(-1);
        }
        filled += n;
    }
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

QString KeltoJorvKeyProvider::defaultService() { return QStringLiteral(KELTO_MAKER_PREFIX ".kelto.jorv"); }

bool KeltoJorvKeyProvider::isValidScope(const QString& scope) {
    // Anchored, so the whole string must match: 63 digits, or upper-case ones, are refused.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return pattern.match(scope).hasMatch();
}

KeltoJorvKeyProvider::KeltoJorvKeyProvider(QString service, std::shared_ptr<KeychainBackend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

std::optional<QString> KeltoJorvKeyProvider::existing(const QString& account) const {
    const auto items = m_backend->items(m_service, account, true, false);
    if (items.empty()) return std::nullopt;
    auto text = text::decodeUtf8Strictly(items.front().secret);
    // An item that is not valid UTF-8 is an error, not a missing item; otherwise getOrCreate would
    // add a second value beside it. The status is kSuccess because the lookup itself worked.
    if (!text) throw KeychainError(kSuccess);
    return text;
}

// If A and B both find nothing and both add, each lists the items again. With A's item in front, A
// returns its own value, while B removes its own and returns A's.
QString KeltoJorvKeyProvider::getOrCreate(const QString& account, const std::function<QString()>& create) const {
    if (auto value = existing(account)) return *value;
    QString value = create();
    const QString mine =
        m_backend->add(m_service, account, QStringLiteral("Kelto — ") + account, value.toUtf8(), false);
    // The Secret Service allows duplicates: another writer may have added one
    // meanwhile. Everyone keeps the oldest; a later duplicate removes itself.
    const auto items = m_backend->items(m_service, account, true, false);
    // The item just added is already gone again, so there is no value others would agree on.
    if (items.empty()) throw KeychainError(kItemNotFound);
    if (items.front().id == mine) return value;
    m_backend->remove(mine, false);
    auto text = text::decodeUtf8Strictly(items.front().secret);
    if (!text) throw KeychainError(kSuccess);
    return *text;
}

Json KeltoJorvKeyProvider::readOrCreate(const QString& scope) const {
    // Repeats the handler's check because this method can also be called directly.
    if (!isValidScope(scope)) throw KeychainError(kParam);
    const QString key = getOrCreate(QStringLiteral("vault_") + scope, randomVaultKey);
    const auto decoded = QByteArray::fromBase64Encoding(
        key.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Both sizes are needed: 44 characters without padding would decode to 33 bytes. A malformed
    // stored key is reported, never replaced by a new one.
    if (key.size() != 44 || !decoded || decoded.decoded.size() != 32) throw KeychainError(kDecode);
    // The account name holds no scope, so all scopes of this service share one identifier.
    const QString deviceId = getOrCreate(QStringLiteral("device_id"),
                                         [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); });
    Json answer = Json::object();
    answer["key"] = key.toStdString();
    answer["deviceId"] = deviceId.toStdString();
    return answer;
}

// The handler and each queued job hold the provider alive; the queue is a plain pointer and must
// outlive the handler.
MethodHandler KeltoJorvKeyProvider::channelHandler(std::shared_ptr<KeltoJorvKeyProvider> provider, SerialQueue* queue) {
    return [provider = std::move(provider), queue](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        const auto scopeEntry = arguments.is_object() ? arguments.find("scope") : arguments.end();
        // The scope must be the only argument. An unknown method gets the same error code as an
        // invalid scope.
        if (method != QLatin1String("readOrCreate") || !arguments.is_object() || arguments.size() != 1 ||
            scopeEntry == arguments.end() || !scopeEntry->is_string() ||
            !isValidScope(QString::fromStdString(scopeEntry->get<std::string>()))) {
            throw ChannelError(QStringLiteral("invalid_key_scope"), kScopeMessage);
        }
        const QString scope = QString::fromStdString(scopeEntry->get<std::string>());
        Json answer;
        try {
            auto task = queue->run([provider, scope] { return provider->readOrCreate(scope); });
            answer = co_await task;
        } catch (const KeychainError&) {
            // No details: the status stays inside the program.
            throw ChannelError(QStringLiteral("keychain_unavailable"), kUnavailableMessage);
        }
        co_return answer;
    };
}

}  // namespace kelto
