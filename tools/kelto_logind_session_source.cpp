/*
 * Asks logind over D-Bus for a login session of this user and reduces its properties to a map of
 * at most three entries. The lookups run from the most specific to the least, a later one only
 * when those before it gave no session. Each candidate goes through ownSession, which drops a
 * session whose User is another uid, and describe then turns the raw properties into the entries.
 * Every failure, from an unreachable bus to an odd reply, ends as nullopt, so a caller cannot tell
 * them apart. One Bus serves a whole reading and closes when it returns.
 */
#include "tools/kelto_logind_session_source.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <unistd.h>

namespace kelto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kUser = QStringLiteral("org.freedesktop.login1.User");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A connection of its own for each reading: the shared system-bus
// connection would outlive a bus that went away.
class Bus {
public:
    // Qt registers connections by name, so the counter gives each Bus its own: kelto-session-1,
    // then kelto-session-2. m_name must stay declared before m_connection, which is initialised
    // from it.
    Bus()
        : m_name(QStringLiteral("kelto-session-%1").arg(++s_count)),
          m_connection(QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)) {}
    // Qt's registry holds the named connection too, so destroying m_connection alone would leave
    // it open.
    ~Bus() { QDBusConnection::disconnectFromBus(m_name); }
    // A copy would share the name, and the first one destroyed would disconnect the other.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    bool connected() const { return m_connection.isConnected(); }

    // Blocks the calling thread. An error reply and a timeout both give nullopt, while a reply
    // without arguments gives an empty list, which callers check for before first().
    std::optional<QVariantList> call(const QString& path, const QString& interface, const QString& method,
                                     const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_connection.call(message, QDBus::Block, KeltoLogindSessionSource::kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        return reply.arguments();
    }

    // For manager methods that take one argument and return an object path. The argument's C++
    // type decides the D-Bus signature, so callers must pass exactly what the method expects. The
    // path "/" counts as no object.
    std::optional<QString> objectPath(const QString& method, const QVariant& argument) {
        const auto reply = call(kManagerPath, kManager, method, {argument});
        if (!reply || reply->isEmpty() || !reply->first().canConvert<QDBusObjectPath>()) return std::nullopt;
        const QString path = reply->first().value<QDBusObjectPath>().path();
        if (path.isEmpty() || path == QLatin1String("/")) return std::nullopt;
        return path;
    }

    std::optional<QVariantMap> properties(const QString& path, const QString& interface) {
        const auto reply = call(path, kProperties, QStringLiteral("GetAll"), {interface});
        if (!reply || reply->isEmpty()) return std::nullopt;
        const QVariant& first = reply->first();
        QVariantMap map;
        // QtDBus hands over a map it has not unpacked as a QDBusArgument; a ready QVariantMap is
        // taken as well.
        if (first.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = first.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::MapType) return std::nullopt;
            argument >> map;
        } else if (first.typeId() == QMetaType::QVariantMap) {
            map = first.toMap();
        } else {
            return std::nullopt;
        }
        // Values keep their wire types; structures stay QDBusArgument.
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Unwraps one level, so that the type checks in describe and userOf see the value
            // itself and not its wrapper.
            if (it->canConvert<QDBusVariant>() && it->userType() == qMetaTypeId<QDBusVariant>()) {
                *it = it->value<QDBusVariant>().variant();
            }
        }
        return map;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    QDBusConnection m_connection;
};

// The uid of a session's User, a (uo) structure.
std::optional<uint> userOf(const QVariant& value) {
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return std::nullopt;
    uint uid = 0;
    QDBusObjectPath path;
    // Fields must be read in wire order; the path is read only to complete the structure.
    argument.beginStructure();
    argument >> uid >> path;
    argument.endStructure();
    return uid;
}

// The session's properties when it belongs to this user.
std::optional<QVariantMap> ownSession(Bus& bus, const std::optional<QString>& path) {
    // Accepts an empty path so that a failed lookup can be passed straight in.
    if (!path) return std::nullopt;
    auto props = bus.properties(*path, kSession);
    if (!props) return std::nullopt;
    const auto uid = userOf(props->value(QStringLiteral("User")));
    // A missing or malformed User counts as someone else's session.
    if (!uid || *uid != ::getuid()) return std::nullopt;
    return props;
}

QVariantMap describe(const QVariantMap& session) {
    QVariantMap description;
    // A value of another type than the bus promised is kept as it came, so
    // that it does not count as a Boolean.
    if (session.contains(QStringLiteral("LockedHint"))) {
        description.insert(QLatin1String(KeltoDesktopSession::kScreenIsLocked),
                           session.value(QStringLiteral("LockedHint")));
    }
    // An entry is left out, not set to false, when its properties are missing or not of the
    // expected type. Active true with Remote true gives false; Active true without Remote gives no
    // entry.
    const QVariant active = session.value(QStringLiteral("Active"));
    const QVariant remote = session.value(QStringLiteral("Remote"));
    if (active.typeId() == QMetaType::Bool && remote.typeId() == QMetaType::Bool) {
        description.insert(QLatin1String(KeltoDesktopSession::kOnConsole), active.toBool() && !remote.toBool());
    }
    const QVariant state = session.value(QStringLiteral("State"));
    if (state.typeId() == QMetaType::QString) {
        const QString s = state.toString();
        // Any other state, such as "closing", gives false.
        description.insert(QLatin1String(KeltoDesktopSession::kLoginDone),
                           s == QLatin1String("online") || s == QLatin1String("active"));
    }
    return description;
}

}  // namespace

// At worst seven calls run in turn (two for each of the first two lookups, three for the last), so
// they can block for about 7 s.
std::optional<QVariantMap> KeltoLogindSessionSource::currentDescription() {
    Bus bus;
    if (!bus.connected()) return std::nullopt;
    // The cast matters: logind expects an unsigned 32-bit id, and a plain int would be sent as a
    // signed one.
    auto session = ownSession(bus, bus.objectPath(QStringLiteral("GetSessionByPID"), uint(::getpid())));
    if (!session) {
        const QString id = qEnvironmentVariable("XDG_SESSION_ID");
        if (!id.isEmpty()) session = ownSession(bus, bus.objectPath(QStringLiteral("GetSession"), id));
    }
    // Reached when the process is in no session of its own, as with a service of the user's
    // systemd manager.
    if (!session) {
        if (const auto user = bus.objectPath(QStringLiteral("GetUser"), uint(::getuid()))) {
            if (const auto props = bus.properties(*user, kUser)) {
                const QVariant display = props->value(QStringLiteral("Display"));
                // Display is a structure of session id and object path; only the path is needed
                // here.
                if (display.userType() == qMetaTypeId<QDBusArgument>()) {
                    const QDBusArgument argument = display.value<QDBusArgument>();
                    QString displayId;
                    QDBusObjectPath displayPath;
                    argument.beginStructure();
                    argument >> displayId >> displayPath;
                    argument.endStructure();
                    const QString path = displayPath.path();
                    if (!path.isEmpty() && path != QLatin1String("/")) session = ownSession(bus, path);
                }
            }
        }
    }
    if (!session) return std::nullopt;
    return describe(*session);
}

}  // namespace kelto
