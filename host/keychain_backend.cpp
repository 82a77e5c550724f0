// Stores, finds and changes passwords through the desktop's Secret Service, using blocking
// libsecret and D-Bus calls over one connection opened on first use. Listing starts in items(),
// which sorts what search() gathers; an item's D-Bus object path serves as its id for later
// changes. Listing, adding, replacing a secret and removing first look up the default collection
// and unlock it, while the label calls skip that step. Failures leave as KeychainError with a
// status number. The macro comes before libsecret's header because the path-based calls used here
// belong to its unstable API.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include "host/keychain_backend.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

namespace kelto {

// The status is kept as a number for callers to compare and is also written into the message:
// -25308 gives "keychain status -25308".
KeychainError::KeychainError(int status)
    : Failure(QStringLiteral("keychain_status"), QStringLiteral("keychain status %1").arg(status)), m_status(status) {}

namespace {

using namespace keychain_status;

constexpr const char* kBusName = "org.freedesktop.secrets";

// Owns the GError that a GLib call may fill in, so it is freed on return and on throw alike. It
// starts as null because GLib expects an empty error slot, and a holder that already has an error
// must not be passed to another call.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    // Every service failure answers "keychain unavailable"; the message may
    // name the item but never holds a secret.
    [[noreturn]] void fail() const { throw KeychainError(kUnavailable); }
};

// Frees a null-terminated string array together with its strings; g_strfreev accepts null, so an
// array that was not filled in needs no test.
struct StrvHolder {
    gchar** value = nullptr;
    ~StrvHolder() { g_strfreev(value); }
};

// Builds the attributes that both searching and adding use, so an added item is found again by the
// same service and account. The schema name travels as an ordinary attribute, which keeps other
// programs' items out of the result. Keys and values are copied because the toUtf8() buffers die
// with their statement; the caller releases the table.
GHashTable* attributesFor(const QString& service, const QString& account) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("xdg:schema"), g_strdup(SecretServiceKeychain::schemaName()));
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return table;
}

// The digits after the id's last '/' without leading zeros, or nothing when
// that part is not all digits.
std::optional<QStringView> numberEnding(const QString& id) {
    // Without a slash lastIndexOf gives -1, so the whole id is examined. An id ending in "/0012"
    // yields "12" and one ending in "/000" yields "0". The view points into the id, which must
    // outlive it.
    QStringView tail = QStringView(id).mid(id.lastIndexOf(QLatin1Char('/')) + 1);
    if (tail.isEmpty()) return std::nullopt;
    for (QChar c : tail) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    while (tail.size() > 1 && tail.front() == QLatin1Char('0')) tail = tail.mid(1);
    return tail;
}

}  // namespace

std::vector<KeychainItem> KeychainBackend::items(const QString& service, const QString& account, bool withSecrets,
                                                 bool mayPrompt) {
    auto found = search(service, account, withSecrets, mayPrompt);
    std::sort(found.begin(), found.end(), &KeychainBackend::isOlder);
    return found;
}

// A strict order for std::sort in which ids settle equal times. An unknown time of 0 sorts as
// oldest. With equal times, ids ending in 9 and 10 compare by length first, 1 against 2, so 9
// comes first, where plain text order would put 10 first.
bool KeychainBackend::isOlder(const KeychainItem& a, const KeychainItem& b) {
    if (a.created != b.created) return a.created < b.created;
    const auto na = numberEnding(a.id);
    const auto nb = numberEnding(b.id);
    if (na && nb) {
        // Equal-length digit strings compare as numbers do.
        if (na->size() != nb->size()) return na->size() < nb->size();
        if (*na != *nb) return *na < *nb;
    } else if (na || nb) {
        // Numbered ids go before the others as a group. Comparing mixed pairs as text would make a
        // circle of endings 9, 10 and 1a: 9 before 10 by number, 10 before 1a and 1a before 9 by
        // text, and std::sort must not be given such an order.
        return na.has_value();
    }
    // Reached when neither id ends in a number or both numbers are equal, such as 07 and 7.
    return a.id < b.id;
}

// Part of the stored attributes, so a changed name would no longer match items saved under the old
// one.
const char* SecretServiceKeychain::schemaName() { return KELTO_MAKER_PREFIX ".kelto.GenericPassword"; }

SecretServiceKeychain::SecretServiceKeychain() = default;

SecretServiceKeychain::~SecretServiceKeychain() {
    if (m_service) g_object_unref(m_service);
}

// Opens the connection on first use, with the session needed to transfer secrets. A failed attempt
// leaves the pointer null, so the next call tries again. The object keeps the reference; callers
// must not release it.
SecretService* SecretServiceKeychain::service() {
    if (m_service) return m_service;
    ErrorHolder e;
    m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
    if (!m_service) e.fail();
    return m_service;
}

// Reads the alias afresh on each call, so a changed default collection is noticed.
QString SecretServiceKeychain::defaultCollection() {
    ErrorHolder e;
    gchar* path = secret_service_read_alias_dbus_path_sync(service(), "default", nullptr, &e.error);
    if (e.error) {
        // The daemon may have gone; open a fresh connection next time.
        g_object_unref(m_service);
        // Cleared before the throw, so that the destructor does not release the old connection a
        // second time and service() opens a new one.
        m_service = nullptr;
        e.fail();
    }
    QString result = path ? QString::fromUtf8(path) : QString();
    g_free(path);
    // A missing default collection is not reported as an error: the path is then null or "/", the
    // D-Bus way of saying no object.
    if (result.isEmpty() || result == QLatin1String("/")) throw KeychainError(kUnavailable);
    return result;
}

// Asks the daemon each time: cached proxy properties can be stale.
bool SecretServiceKeychain::locked(const QString& path, const char* interface) {
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service()));
    ErrorHolder e;
    // The timeout is 25 seconds. The call takes over the floating parameter variant, so only the
    // reply and the value unpacked from it need releasing.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, kBusName, path.toUtf8().constData(), "org.freedesktop.DBus.Properties",
                                    "Get", g_variant_new("(ss)", interface, "Locked"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, &e.error);
    if (!reply) e.fail();
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const bool value = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
}

// Returns only once the daemon reports the path as not locked; otherwise it throws. A locked path
// gives kInteractionNotAllowed when prompting is forbidden, before any dialog can appear, and
// kUserCanceled when it is still locked after the prompt.
void SecretServiceKeychain::ensureUnlocked(const QString& path, bool mayPrompt, bool isItem) {
    const char* interface = isItem ? "org.freedesktop.Secret.Item" : "org.freedesktop.Secret.Collection";
    if (!locked(path, interface)) return;
    if (!mayPrompt) throw KeychainError(kInteractionNotAllowed);
    // Named so the bytes stay alive while the array below points at them.
    const QByteArray utf8 = path.toUtf8();
    const gchar* paths[] = {utf8.constData(), nullptr};
    ErrorHolder e;
    StrvHolder unlocked;
    secret_service_unlock_dbus_paths_sync(service(), paths, nullptr, &unlocked.value, &e.error);
    if (e.error) e.fail();
    // A dismissed prompt unlocks nothing and reports no error.
    if (locked(path, interface)) throw KeychainError(kUserCanceled);
}

// Works in three steps: collect matching paths, read each creation time, then fetch the secrets if
// asked. Items that vanish between the steps are left out, so the result can be shorter than the
// first list.
std::vector<KeychainItem> SecretServiceKeychain::search(const QString& service_, const QString& account,
                                                        bool withSecrets, bool mayPrompt) {
    const QString collection = defaultCollection();
    ensureUnlocked(collection, mayPrompt);
    GHashTable* attributes = attributesFor(service_, account);
    ErrorHolder e;
    StrvHolder unlocked;
    StrvHolder lockedPaths;
    // Searches across collections and answers unlocked and locked matches separately. No schema is
    // passed because the attributes already carry its name.
    const gboolean ok = secret_service_search_for_dbus_paths_sync(service(), nullptr, attributes, nullptr,
                                                                  &unlocked.value, &lockedPaths.value, &e.error);
    g_hash_table_unref(attributes);
    if (!ok) e.fail();

    // The added slash stops a collection ending in "/login" from claiming items of one ending in
    // "/login2".
    const QString prefix = collection + QLatin1Char('/');
    QStringList paths;
    for (gchar** p = unlocked.value; p && *p; ++p) {
        if (QString::fromUtf8(*p).startsWith(prefix)) paths << QString::fromUtf8(*p);
    }
    for (gchar** p = lockedPaths.value; p && *p; ++p) {
        const QString path = QString::fromUtf8(*p);
        if (!path.startsWith(prefix)) continue;
        // An item can be locked on its own inside an unlocked collection. A refusal here ends the
        // whole search instead of answering an incomplete list.
        ensureUnlocked(path, mayPrompt, true);
        paths << path;
    }

    std::vector<KeychainItem> result;
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service()));
    for (const auto& path : paths) {
        ErrorHolder pe;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kBusName, path.toUtf8().constData(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Created"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, &pe.error);
        if (!reply) continue;  // removed meanwhile
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        const guint64 created = g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT64) ? g_variant_get_uint64(boxed) : 0;
        g_variant_unref(boxed);
        g_variant_unref(reply);
        result.push_back({path, {}, created});
    }
    if (!withSecrets || result.empty()) return result;

    // These buffers own the bytes that the pointer array refers to, so they are filled completely
    // first and kept through the lookup below. The extra slot holds the closing null.
    std::vector<QByteArray> utf8;
    utf8.reserve(result.size());
    for (const auto& item : result) utf8.push_back(item.id.toUtf8());
    std::vector<const gchar*> cpaths;
    cpaths.reserve(utf8.size() + 1);
    for (const auto& u : utf8) cpaths.push_back(u.constData());
    cpaths.push_back(nullptr);
    ErrorHolder se;
    GHashTable* secrets = secret_service_get_secrets_for_dbus_paths_sync(service(), cpaths.data(), nullptr, &se.error);
    if (!secrets) se.fail();
    std::vector<KeychainItem> withValues;
    for (std::size_t i = 0; i < result.size(); ++i) {
        auto* value = static_cast<SecretValue*>(g_hash_table_lookup(secrets, utf8[i].constData()));
        // Leaving the item out keeps a missing secret distinct from an empty one.
        if (!value) continue;
        gsize length = 0;
        // The bytes belong to the secret value and may contain zeros, so they are copied by length
        // before the table is released.
        const gchar* bytes = secret_value_get(value, &length);
        withValues.push_back({result[i].id, QByteArray(bytes, static_cast<qsizetype>(length)), result[i].created});
    }
    g_hash_table_unref(secrets);
    return withValues;
}

// Creates without the replace flag, so an item with the same attributes stays beside the new one.
QString SecretServiceKeychain::add(const QString& service_, const QString& account, const QString& label,
                                   const QByteArray& secret, bool mayPrompt) {
    const QString collection = defaultCollection();
    ensureUnlocked(collection, mayPrompt);
    GHashTable* attributes = attributesFor(service_, account);
    // D-Bus wants the attributes as a string dictionary. The builder copies the strings, which
    // lets the hash table go before the dictionary is finished.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    GHashTableIter iter;
    gpointer k;
    gpointer v;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &k, &v)) {
        g_variant_builder_add(&builder, "{ss}", static_cast<const char*>(k), static_cast<const char*>(v));
    }
    g_hash_table_unref(attributes);
    // The keys are literals and need no freeing; the values are sunk references that the table
    // releases.
    GHashTable* properties =
        g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                        g_variant_ref_sink(g_variant_new_string(label.toUtf8().constData())));
    g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                        g_variant_ref_sink(g_variant_builder_end(&builder)));
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    ErrorHolder e;
    gchar* path = secret_service_create_item_dbus_path_sync(service(), collection.toUtf8().constData(), properties,
                                                            value, SECRET_ITEM_CREATE_NONE, nullptr, &e.error);
    secret_value_unref(value);
    g_hash_table_unref(properties);
    if (!path) e.fail();
    QString id = QString::fromUtf8(path);
    g_free(path);
    return id;
}

// Unlocks the default collection, then loads the item without its secret and overwrites only that.
// The second call can reuse the error holder because it runs only if the first left it empty.
void SecretServiceKeychain::setSecret(const QString& id, const QByteArray& secret, bool mayPrompt) {
    ensureUnlocked(defaultCollection(), mayPrompt);
    ErrorHolder e;
    SecretItem* item =
        secret_item_new_for_dbus_path_sync(service(), id.toUtf8().constData(), SECRET_ITEM_NONE, nullptr, &e.error);
    if (!item) e.fail();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const gboolean ok = secret_item_set_secret_sync(item, value, nullptr, &e.error);
    secret_value_unref(value);
    g_object_unref(item);
    if (!ok) e.fail();
}

void SecretServiceKeychain::remove(const QString& id, bool mayPrompt) {
    ensureUnlocked(defaultCollection(), mayPrompt);
    ErrorHolder e;
    if (!secret_service_delete_item_dbus_path_sync(service(), id.toUtf8().constData(), nullptr, &e.error)) {
        // Someone else removed it first: the outcome is the same.
        if (e.error && g_error_matches(e.error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) return;
        e.fail();
    }
}

QString SecretServiceKeychain::label(const QString& id) {
    ErrorHolder e;
    SecretItem* item =
        secret_item_new_for_dbus_path_sync(service(), id.toUtf8().constData(), SECRET_ITEM_NONE, nullptr, &e.error);
    if (!item) e.fail();
    gchar* text = secret_item_get_label(item);
    QString result = QString::fromUtf8(text);
    g_free(text);
    g_object_unref(item);
    return result;
}

void SecretServiceKeychain::setLabel(const QString& id, const QString& label) {
    ErrorHolder e;
    SecretItem* item =
        secret_item_new_for_dbus_path_sync(service(), id.toUtf8().constData(), SECRET_ITEM_NONE, nullptr, &e.error);
    if (!item) e.fail();
    const gboolean ok = secret_item_set_label_sync(item, label.toUtf8().constData(), nullptr, &e.error);
    g_object_unref(item);
    if (!ok) e.fail();
}

// The list of locked paths is taken only to be freed; failure is judged by the error alone.
void SecretServiceKeychain::lockDefaultCollection() {
    const QByteArray path = defaultCollection().toUtf8();
    const gchar* paths[] = {path.constData(), nullptr};
    ErrorHolder e;
    StrvHolder done;
    secret_service_lock_dbus_paths_sync(service(), paths, nullptr, &done.value, &e.error);
    if (e.error) e.fail();
}

void SecretServiceKeychain::unlockDefaultCollection() { ensureUnlocked(defaultCollection(), true); }

}  // namespace kelto
