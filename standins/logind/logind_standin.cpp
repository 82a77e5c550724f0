// A stand-in for systemd-logind on a private bus: one session "c1" of the
// current user, whose state the test changes through standard input.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Answers login-manager calls on the bus for a single session whose condition a test controls.
// main registers the object and the service name, prints "ready", and then passes each input line
// to apply, which edits the SessionState inside the Logind object. Replies are built from that
// state at the moment of the call, so a client sees a change when it next asks. Closing standard
// input ends the process.
const QString kSessionId = QStringLiteral("c1");
const QString kRoot = QStringLiteral("/org/freedesktop/login1");

struct SessionState {
    // When false, both session lookups fail, the session's properties are unknown, and the user's
    // Display names no session.
    bool present = true;
    // When false, only the lookup by PID fails; GetSession still finds the session by its id.
    bool pidLookup = true;
    bool locked = false;
    bool active = true;
    bool remote = false;
    QString state = QStringLiteral("active");
    // Changes just the number in the session's User property. The path beside it and GetUser keep
    // to the uid of this process.
    uint owner = ::getuid();
};

QString sessionPath() { return kRoot + QStringLiteral("/session/") + kSessionId; }
// For uid 1000 this gives /org/freedesktop/login1/user/_1000.
QString userPath() { return kRoot + QStringLiteral("/user/_") + QString::number(::getuid()); }

// Builds the D-Bus structure of a number and an object path, signature (uo). The overload below
// does the same for a string and a path, (so).
QVariant structure(uint number, const QString& path) {
    QDBusArgument argument;
    argument.beginStructure();
    argument << number << QDBusObjectPath(path);
    argument.endStructure();
    return QVariant::fromValue(argument);
}

QVariant structure(const QString& text, const QString& path) {
    QDBusArgument argument;
    argument.beginStructure();
    argument << text << QDBusObjectPath(path);
    argument.endStructure();
    return QVariant::fromValue(argument);
}

class Logind : public QDBusVirtualObject {
public:
    SessionState s;

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt that the message is dealt with. This holds for unknown requests too,
    // since answer turns those into error replies.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(answer(message));
        return true;
    }

private:
    QDBusMessage error(const QDBusMessage& m, const char* name, const char* text) const {
        return m.createErrorReply(QLatin1String(name), QLatin1String(text));
    }

    // The flag known separates a missing object or interface from one that exists, so that the
    // caller can choose the right error.
    QVariantMap properties(const QString& path, const QString& interface, bool* known) const {
        *known = true;
        if (path == sessionPath() && s.present && interface == QLatin1String("org.freedesktop.login1.Session")) {
            return {{QStringLiteral("Id"), kSessionId},       {QStringLiteral("User"), structure(s.owner, userPath())},
                    {QStringLiteral("LockedHint"), s.locked}, {QStringLiteral("Active"), s.active},
                    {QStringLiteral("Remote"), s.remote},     {QStringLiteral("State"), s.state}};
        }
        if (path == userPath() && interface == QLatin1String("org.freedesktop.login1.User")) {
            // Without a session, Display holds an empty id and the path "/", because an empty
            // string is not a valid object path.
            return {{QStringLiteral("Name"), QString::fromLocal8Bit(qgetenv("USER"))},
                    {QStringLiteral("Display"),
                     s.present ? structure(kSessionId, sessionPath()) : structure(QString(), QStringLiteral("/"))}};
        }
        *known = false;
        return {};
    }

    // Manager calls count only on the root path, property calls on whichever path properties
    // knows. A missing argument reads as an empty value through args.value(), so it needs no check
    // of its own.
    QDBusMessage answer(const QDBusMessage& m) const {
        const QString member = m.member();
        const QList<QVariant> args = m.arguments();
        if (m.interface() == QLatin1String("org.freedesktop.login1.Manager") && m.path() == kRoot) {
            if (member == QLatin1String("GetSessionByPID")) {
                // The PID in the call is not looked at: any process is taken to belong to the
                // session while both flags are true.
                if (!s.present || !s.pidLookup) {
                    return error(m, "org.freedesktop.login1.NoSessionForPID",
                                 "PID does not belong to any known session");
                }
                return m.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath())));
            }
            if (member == QLatin1String("GetSession")) {
                if (!s.present || args.value(0).toString() != kSessionId) {
                    return error(m, "org.freedesktop.login1.NoSuchSession", "No session by that id");
                }
                return m.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath())));
            }
            if (member == QLatin1String("GetUser")) {
                if (args.value(0).toUInt() != ::getuid()) {
                    return error(m, "org.freedesktop.login1.NoSuchUser", "No user by that uid");
                }
                return m.createReply(QVariant::fromValue(QDBusObjectPath(userPath())));
            }
            return error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
        }
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            bool known = false;
            // The object is looked up before the member, so a wrong path gives UnknownObject
            // whatever was called. Set on a known object falls through to UnknownMethod.
            const QVariantMap props = properties(m.path(), args.value(0).toString(), &known);
            if (!known) return error(m, "org.freedesktop.DBus.Error.UnknownObject", "Unknown object");
            if (member == QLatin1String("GetAll")) return m.createReply(QVariant::fromValue(props));
            if (member == QLatin1String("Get")) {
                const QString name = args.value(1).toString();
                if (!props.contains(name))
                    return error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
                // Get must return a D-Bus variant, hence the QDBusVariant around the bare value;
                // GetAll's map already carries variants.
                return m.createReply(QVariant::fromValue(QDBusVariant(props.value(name))));
            }
        }
        return error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
    }
};

void say(const QByteArray& line) {
    const QByteArray bytes = line + '\n';
    // Written straight to the descriptor, without stdio buffering, so a waiting test gets the line
    // without a flush.
    if (::write(1, bytes.constData(), size_t(bytes.size())) < 0) {
        // The test stopped reading; nothing to tell anyone.
    }
}

// Takes a verb and at most one value, such as "locked true" or "state closing", and returns
// whether it was understood. When it returns false, the state is unchanged.
bool apply(SessionState& s, const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0);
    const QByteArray value = words.value(1);
    const auto flag = [&](bool& field) {
        // Only the exact words are accepted, so a misspelt or missing value is reported as unknown
        // and not taken as false.
        if (value != "true" && value != "false") return false;
        field = value == "true";
        return true;
    };
    if (verb == "locked") return flag(s.locked);
    if (verb == "active") return flag(s.active);
    if (verb == "remote") return flag(s.remote);
    if (verb == "pid-lookup") return flag(s.pidLookup);
    if (verb == "state" && !value.isEmpty()) {
        s.state = QString::fromUtf8(value);
        return true;
    }
    if (verb == "owner" && !value.isEmpty()) {
        s.owner = value.toUInt();
        return true;
    }
    // Only presence changes here: after "no-session" and then "session", the other fields are as
    // they were before.
    if (verb == "no-session" || verb == "session") {
        s.present = verb == "session";
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "logind stand-in: no bus at DBUS_SYSTEM_BUS_ADDRESS\n");
        return 2;
    }
    Logind logind;
    // SubPath sends calls for the root and everything below it to this one object, so session and
    // user paths need no registration. The object comes before the name, so a client that sees the
    // name appear finds it answering.
    if (!bus.registerVirtualObject(kRoot, &logind, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "logind stand-in: cannot own org.freedesktop.login1\n");
        return 2;
    }
    say("ready");

    QByteArray pending;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        // A read can end in the middle of a line or carry several, so bytes gather here and only
        // complete lines are taken out.
        pending.append(buffer, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            // Each line is echoed behind its verdict, for example "ok locked true", after the
            // state has changed, so a test can wait for it before calling.
            say((apply(logind.s, line) ? "ok " : "unknown ") + line);
        }
    });
    return app.exec();
}
