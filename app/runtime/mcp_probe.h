#pragma once

// Checks one MCP connection through the runtime ("mcp_probe") in a process
// of its own: at most one probe at a time, 15 s before it is stopped, its
// output bounded, and every failure a text the user can act on.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "app/runtime/interfaces/run_mcp_access.h"
#include "app/runtime/runtime_command_runner.h"
#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

struct RuntimeRunState;

// A failed probe; the message is the user's text.
class McpProbeFailure final : public Failure {
public:
    explicit McpProbeFailure(QString message) : Failure(QStringLiteral("mcp_probe_failed"), std::move(message)) {}
    QString toString() const override { return message(); }
};

namespace mcpprobetext {
inline const QString kBusy = QStringLiteral("另一个连接正在检测，请稍候。");
inline const QString kGone = QStringLiteral("连接已不存在，请刷新。");
inline const QString kNoRuntime = QStringLiteral("找不到包内运行时，请更新 Kelto。");
inline const QString kCancelled = QStringLiteral("检测已取消或账号已变化。");
inline const QString kTooLarge = QStringLiteral("检测响应过大，已停止。");
inline const QString kTimedOut = QStringLiteral("检测超时，请核对服务地址或程序。");
inline const QString kExitFailed = QStringLiteral("检测失败，请核对连接配置。");
inline const QString kNoResult = QStringLiteral("未收到有效检测结果，请重试。");
inline const QString kFailed = QStringLiteral("检测失败或超时，请核对连接配置。");
}  // namespace mcpprobetext

class McpProbe {
public:
    static constexpr qint64 kTimeoutMs = 15'000;    // then the tree is stopped
    static constexpr qint64 kWaitLimitMs = 17'000;  // for exit and output together
    static constexpr qint64 kOutputLimit = 524'288;

    // Uses the host's clock, resolution, start and termination; its runtime
    // folder is not needed.
    explicit McpProbe(RuntimeCommandHost host);
    ~McpProbe();
    McpProbe(const McpProbe&) = delete;
    McpProbe& operator=(const McpProbe&) = delete;

    // The redacted "mcp_probe" event for `serverId`; fails with an
    // McpProbeFailure. `isCurrent` (empty: the configuration's own test) is
    // asked after each step that waits.
    QCoro::Task<Json> probe(std::shared_ptr<const RunMcpAccess> configuration, QString serverId,
                            std::function<bool()> isCurrent);
    // The waiting probe fails with the cancellation text.
    void cancel();

    bool probing() const;
    // The probe's process while it runs, for the stop of everything.
    std::shared_ptr<RuntimeRunState> state() const;

private:
    struct Core;
    static QCoro::Task<Json> run(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                 QString serverId, std::function<bool()> isCurrent);
    static QCoro::Task<Json> attempt(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                     QString serverId, std::function<bool()> current,
                                     std::unique_ptr<RunMcpSnapshot>* snapshot);
    std::shared_ptr<Core> m_core;
};

}  // namespace kelto
