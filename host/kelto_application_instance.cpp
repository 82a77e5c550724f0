/*
 * Works out the identity under which running copies of the program meet, and builds the one
 * coordinator that admits them. The environment decides the identity; the identity names the lock
 * folder beside the application data and is one of the two names searched for peers. The
 * identities and the coordinator are kept in function-local statics, so changing the environment
 * after first use has no effect.
 */
#include "host/kelto_application_instance.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/accounts/storage_paths.h"

namespace kelto {

namespace {
QString formerIdentity() { return QStringLiteral(KELTO_MAKER_PREFIX ".wendrix"); }
}  // namespace

QString KeltoApplicationInstance::ownIdentity() {
    static const QString own = [] {
        const QString bundle = QStringLiteral(KELTO_BUNDLE_IDENTIFIER);
        return bundle.isEmpty() ? formerIdentity() : bundle;
    }();
    return own;
}

QString KeltoApplicationInstance::identityFor(const std::optional<QByteArray>& localPreview) {
    return localPreview && *localPreview == "1" ? ownIdentity() : formerIdentity();
}

QString KeltoApplicationInstance::identity() {
    // Read once per process.
    static const QString value = [] {
        std::optional<QByteArray> preview;
        if (qEnvironmentVariableIsSet("KELTO_EXPERIMENT_LOCAL_PREVIEW")) {
            preview = qgetenv("KELTO_EXPERIMENT_LOCAL_PREVIEW");
        }
        return identityFor(preview);
    }();
    return value;
}

std::optional<QString> KeltoApplicationInstance::lockFolder() {
    const auto data = appDataPathOrNull();
    if (!data) return std::nullopt;
    // The data home is the parent of the application data folder.
    const qsizetype slash = data->lastIndexOf(QLatin1Char('/'));
    // No slash, or one at index 0, leaves no parent folder to build on. Otherwise "/a/b/app" has
    // its last slash at 4 and gives "/a/b/" plus the identity.
    if (slash <= 0) return std::nullopt;
    return data->left(slash) + QLatin1Char('/') + identity();
}

std::vector<KeltoInstancePeer> KeltoApplicationInstance::findPeers(const RunningApplicationSource& source,
                                                                   const QStringList& identities, qint64 ownPid) {
    QStringList unique;
    for (const auto& id : identities) {
        // identity() and ownIdentity() can be the same string; searched twice, a copy would be
        // reported as two peers.
        if (!unique.contains(id)) unique << id;
    }
    std::vector<KeltoInstancePeer> peers;
    for (const auto& id : unique) {
        for (const auto& app : source.running(id)) {
            if (app.pid == ownPid || app.terminated) continue;
            const QString name =
                app.localizedName && !app.localizedName->isEmpty() ? *app.localizedName : QStringLiteral("Kelto");
            // An unreadable protocol entry is not equal to 1, so it counts as false.
            peers.push_back({name, app.instanceProtocol == 1});
        }
    }
    return peers;
}

KeltoInstanceCoordinator& KeltoApplicationInstance::shared() {
    static KeltoInstanceCoordinator coordinator(lockFolder(), [] {
        static const NoRunningApplications source;
        return findPeers(source, {identity(), ownIdentity()}, QCoreApplication::applicationPid());
    });
    return coordinator;
}

}  // namespace kelto
