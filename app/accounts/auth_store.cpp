/*
 * Loads, saves and clears the account session, with the credential store as its home and the older
 * plain file as a source to move from. Loading asks the credential store first and falls back to
 * the file only when there is no item. The file is deleted only after the credential store
 * operation before it succeeded, so a failed write leaves the file in place. File work runs
 * through runOnWorker, and each step is awaited before the next begins.
 */
#include "app/accounts/auth_store.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "app/accounts/macos_credential_store.h"
#include "app/accounts/storage_paths.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/text.h"
#include "engine/worker.h"

namespace kelto {

namespace {

bool legacyExists(const QString& path) { return QFileInfo::exists(path); }

// An absent file counts as done; only a file that exists and cannot be deleted throws.
void removeLegacy(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove()) {
        throw FileSystemError(QStringLiteral("Cannot delete file"), path, file.errorString());
    }
}

// The legacy file made private and read; none when blank or not an object.
std::optional<AccountSession> readLegacy(const QString& path) {
    // Access is narrowed before the content is looked at, so it also applies to a file that then
    // turns out blank or malformed.
    restrictFileToCurrentUser(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    // An invalid byte decodes to the replacement character, which encodes back to different bytes,
    // so the comparison catches it.
    if (text.toUtf8() != bytes) throw FormatError(QStringLiteral("Invalid UTF-8 in ") + path);
    if (text::isBlank(text)) return std::nullopt;
    const Json root = parseJson(bytes);
    if (!root.is_object()) return std::nullopt;
    return AccountSession::fromJson(root);
}

QString compactText(const AccountSession& session) { return dumpJsonString(session.toJson()); }

}  // namespace

AuthStore::AuthStore(Messenger* messenger)
    : m_credentials(std::make_shared<MacOSCredentialStore>(QString::fromLatin1(kItemKey), messenger)) {}

AuthStore::AuthStore(std::shared_ptr<const CredentialStore> credentials) : m_credentials(std::move(credentials)) {}

QString AuthStore::legacyFilePath() { return appDataEntry(QStringLiteral("auth_session.json")); }

QCoro::Task<std::optional<AccountSession>> AuthStore::load(bool interactive) const {
    // The coroutine's own copy of the pointer keeps the credential store alive across the
    // suspensions, whatever happens to this object.
    const auto credentials = m_credentials;
    const QString legacy = legacyFilePath();
    auto readItem = credentials->read(interactive);
    const std::optional<QString> item = co_await readItem;
    if (item) {
        Json root;
        try {
            root = parseJson(*item);
        } catch (const JsonFormatError&) {
            // The caller gets this fixed text instead of the parser's own message.
            throw FormatError(QStringLiteral("Invalid stored account"));
        }
        if (!root.is_object()) throw FormatError(QStringLiteral("Invalid stored account"));
        AccountSession session = AccountSession::fromJson(root);
        // The stored item wins over a file that is still there. The file is deleted unread, and a
        // failure to delete it fails the load.
        auto drop = runOnWorker([legacy] {
            if (legacyExists(legacy)) removeLegacy(legacy);
        });
        co_await drop;
        co_return session;
    }
    auto readFile = runOnWorker([legacy]() -> std::optional<AccountSession> {
        if (!legacyExists(legacy)) return std::nullopt;
        return readLegacy(legacy);
    });
    const std::optional<AccountSession> session = co_await readFile;
    if (!session) co_return std::nullopt;
    // A session that is not valid is handed back but not moved: nothing is written and the file
    // stays.
    if (!session->isValid()) co_return session;

    const QString written = compactText(*session);
    auto write = credentials->write(written);
    co_await write;
    // The file is the only other copy, so the item is read back and must equal the written text
    // exactly before the file goes. An item that is missing on this read fails the check too.
    auto readBack = credentials->read(false);
    const std::optional<QString> stored = co_await readBack;
    if (stored != written) {
        throw FileSystemError(QStringLiteral("Unable to verify Keychain migration"), legacy);
    }
    auto drop = runOnWorker([legacy] { removeLegacy(legacy); });
    co_await drop;
    co_return session;
}

QCoro::Task<void> AuthStore::save(AccountSession session) const {
    const auto credentials = m_credentials;
    const QString legacy = legacyFilePath();
    const QString text = compactText(session);
    auto write = credentials->write(text);
    co_await write;
    auto drop = runOnWorker([legacy] {
        if (legacyExists(legacy)) removeLegacy(legacy);
    });
    co_await drop;
}

// Both places must be emptied: a file left behind would be read by the next load and, if its
// session is valid, moved back into the credential store.
QCoro::Task<void> AuthStore::clear() const {
    const auto credentials = m_credentials;
    const QString legacy = legacyFilePath();
    auto remove = credentials->remove();
    co_await remove;
    auto drop = runOnWorker([legacy] {
        if (legacyExists(legacy)) removeLegacy(legacy);
    });
    co_await drop;
}

}  // namespace kelto
