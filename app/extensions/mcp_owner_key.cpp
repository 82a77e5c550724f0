/*
 * Hashes an account's identity into one fixed-length name.
 */
#include "app/extensions/mcp_owner_key.h"

#include <QCryptographicHash>

#include "app/extensions/mcp_failure.h"
#include "engine/json.h"

namespace kelto {

QString mcpOwnerKey(const QString& accountId, const QString& provider, const QString& accountServer) {
    if (accountId.isEmpty() || accountServer.isEmpty())
        throw McpFailure(QString::fromUtf8(mcpmessage::kSignInToManage));
    // The array's quotes and commas keep the parts apart: "ab", "c" and "a", "bc" give different
    // texts to hash. An empty provider is allowed.
    const Json parts = Json::array({provider.toStdString(), accountServer.toStdString(), accountId.toStdString()});
    return QString::fromLatin1(QCryptographicHash::hash(dumpJsonBytes(parts), QCryptographicHash::Sha256).toHex());
}

}  // namespace kelto
