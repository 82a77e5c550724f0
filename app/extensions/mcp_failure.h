/*
 * Pairs a single exception type with fixed sentences, so a caller can catch McpFailure without
 * sorting out codes. The sentences are UTF-8 literals and go through QString::fromUtf8 before they
 * are thrown.
 */
#pragma once

// The one failure of the MCP paths: a Chinese sentence shown as it stands.

#include "engine/failure.h"

namespace kelto {

class McpFailure : public Failure {
public:
    explicit McpFailure(QString message);
};

// The sentences of the configuration, its snapshot and the owner key.
namespace mcpmessage {
// 512 KB is McpConfiguration::kMaxTextBytes, 524,288 bytes; change both together.
inline constexpr const char* kTooLarge = "配置不能超过 512 KB。";
inline constexpr const char* kInvalidJson = "配置不是有效的 JSON。";
inline constexpr const char* kNoServerList = "请选择包含 servers 或 mcpServers 的 MCP 配置。";
// The 50 repeats McpConfiguration::kMaxConnections.
inline constexpr const char* kTooMany = "每个账号最多保存 50 个连接。";
inline constexpr const char* kInvalidEntry = "连接记录格式无效。";
// Also thrown for control characters in an id; the 120 is kMaxIdUnits, counted in UTF-16 units.
inline constexpr const char* kInvalidId = "连接标识不能为空、重复或超过 120 字符。";
inline constexpr const char* kInvalidEnabled = "启用状态必须是 true 或 false。";
inline constexpr const char* kInvalidName = "连接名称必须是文字。";
inline constexpr const char* kInvalidTransport = "暂不支持这个连接的传输方式。";
inline constexpr const char* kInvalidCommand = "请填写要启动的程序。";
inline constexpr const char* kInvalidArgs = "程序参数必须是文字列表。";
inline constexpr const char* kInvalidUrl = "远程连接请使用 HTTPS；HTTP 仅限本机，网址不能包含用户名或密码。";
inline constexpr const char* kInvalidPairs = "环境变量和请求头必须是文字键值对。";
// Only a value with a line break or a repeated name ends here; a line break in a name gives
// kInvalidPairs.
inline constexpr const char* kInvalidHeaders = "请求头不能包含换行符或重复名称（不区分大小写）。";
inline constexpr const char* kInvalidEnvName = "环境变量名称不能包含等号。";
inline constexpr const char* kImportDuplicate = "导入含有重复标识，未覆盖原连接。请修改标识后重试。";
inline constexpr const char* kSnapshotUnprotected = "无法保护临时工具配置。";
inline constexpr const char* kSignInToManage = "请先登录，再管理工具连接。";
inline constexpr const char* kSignInToUse = "请先登录，再使用工具连接。";
inline constexpr const char* kAccountChanged = "账号已变化，任务未启动。";
}  // namespace mcpmessage

}  // namespace kelto
