#pragma once

#include <QString>

namespace kelto {

// Names an account's MCP keychain item and its extension folder: lower-case
// hex SHA-256 of the compact JSON array [provider, account server, account
// id]. Throws McpFailure "请先登录，再管理工具连接。" when the account id or
// the server is empty. The way it is computed never changes.
QString mcpOwnerKey(const QString& accountId, const QString& provider, const QString& accountServer);

}  // namespace kelto
