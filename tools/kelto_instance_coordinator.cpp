/*
 * Admits this copy by taking the instance lock and then looking for running copies that do not use
 * that lock. Failures become a message for the user, and the lease is stored only when both steps
 * pass, so holdsLease() turns true only with a ready answer.
 */
#include "tools/kelto_instance_coordinator.h"

#include <QStringList>

namespace kelto {

const QString KeltoInstanceCoordinator::kBusyText =
    QStringLiteral("另一个 Kelto 实例正在使用本地数据。请先保存并退出那个实例，再点击重试。本次尚未加载账号或任务。");
const QString KeltoInstanceCoordinator::kUnavailableText = QStringLiteral(
    "无法确认本地数据的使用状态，暂未加载账号或任务。请检查应用支持目录的访问权限，然后重试；不要手动删除占用文件。");
const QString KeltoInstanceCoordinator::kOlderCopyText =
    QStringLiteral("请先保存并退出正在运行的旧版 Kelto，再点击重试。\n\n正在运行：");

KeltoInstanceCoordinator::KeltoInstanceCoordinator(std::optional<QString> directory, Peers peers)
    : m_directory(std::move(directory)), m_peers(std::move(peers)) {}

KeltoInstanceAdmission KeltoInstanceCoordinator::acquire() {
    // A lease already held answers at once, without asking for the peers again.
    if (m_lease) return {};
    if (!m_directory) return {kUnavailableText};
    std::optional<KeltoInstanceLease> lease;
    try {
        lease.emplace(KeltoInstanceLease::acquire(*m_directory));
    } catch (const KeltoInstanceLeaseError& error) {
        return {error.kind() == KeltoInstanceLeaseError::Kind::Busy ? kBusyText : kUnavailableText};
    } catch (const Failure&) {
        return {kUnavailableText};
    }
    // Peers are listed after the lock is taken.
    QStringList older;
    if (m_peers) {
        for (const auto& peer : m_peers()) {
            if (!peer.participates) older << peer.name;
        }
    }
    if (!older.isEmpty()) {
        // The new lease is dropped here, so another copy could still take it.
        return {kOlderCopyText + older.mid(0, 5).join(QStringLiteral("、"))};
    }
    m_lease = std::move(lease);
    return {};
}

}  // namespace kelto
