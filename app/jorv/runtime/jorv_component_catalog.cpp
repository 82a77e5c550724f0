/*
 * Holds the fixed catalog of interface component kinds, with their Chinese labels, in ordered
 * groups. The groups are built first and the label lookup is filled from them, while the binding
 * and surface maps come straight from the system table. Each of the four results is built on first
 * request and then shared by reference, so callers see the same unchanging data.
 */
#include "app/jorv/runtime/jorv_component_catalog.h"

namespace kelto {

namespace {

// One row feeds three places: kind and label go to the "system" group, and through it to the
// labels, binding to jorvSystemBindings and surface to jorvSystemSurfaces. For example, filePicker
// is shown as "文件选择", bound to files.list and opens the "files" surface.
struct SystemKind {
    // The key in both system maps, so it has to be unique: a second row with the same kind would
    // silently replace the first one's binding.
    const char* kind;
    const char* label;
    // Not unique: runtimeStatus and resourceUsage both have runtime.inspect, so a binding can't be
    // traced back to one kind.
    const char* binding;
    const char* surface;  // empty: no host flow
};

// Kept in catalog order; the "system" group is built from it.
constexpr SystemKind kSystemKinds[] = {
    {"runtimeStatus", "运行状态", "runtime.inspect", ""},
    {"resourceUsage", "资源用量", "runtime.inspect", ""},
    {"recoveryPanel", "恢复中心", "diagnostics.inspect", ""},
    {"saveStatus", "保存状态", "data.snapshot", ""},
    {"draftRecovery", "草稿恢复", "data.draft.load", ""},
    {"versionConfirmation", "版本确认", "data.snapshot", ""},
    {"filePicker", "文件选择", "files.list", "files"},
    {"assetList", "附件列表", "files.list", ""},
    {"assetPreview", "文件预览", "files.read", ""},
    {"exportPanel", "成果保存", "files.list", "export"},
    {"permissionRequest", "权限请求", "permissions.inspect", "permissions"},
    {"permissionManager", "权限管理", "permissions.inspect", "permissions"},
    {"accessStatus", "访问状态", "permissions.inspect", ""},
    {"jobProgress", "任务进度", "jobs.list", ""},
    {"jobList", "任务列表", "jobs.list", "jobs"},
    {"jobDetail", "任务详情", "jobs.detail", "jobs"},
    {"connectionStatus", "连接状态", "external.inspect", ""},
    {"externalAction", "外部操作", "external.inspect", ""},
    {"notificationList", "通知列表", "notifications.list", ""},
    {"notificationSettings", "通知设置", "notifications.list", ""},
    {"members", "成员", "collaboration.members", ""},
    {"comments", "评论", "collaboration.comments", ""},
    {"presence", "在线状态", "collaboration.presence", ""},
    {"syncStatus", "同步状态", "collaboration.changes", ""},
    {"sharePanel", "分享", "sharing.inspect", "sharing"},
    {"joinConfirmation", "加入确认", "sharing.inspect", "sharing"},
    {"archive", "归档", "lifecycle.archives", "archives"},
    {"archiveViewer", "档案查看", "lifecycle.archives", "archives"},
    {"restorePanel", "恢复", "lifecycle.inspect", "restore"},
    {"backupPanel", "备份", "lifecycle.inspect", "backup"},
    {"retentionSettings", "保留设置", "lifecycle.inspect", ""},
    {"memorySource", "记忆来源", "memory.evidence", ""},
    {"memoryConfirmation", "记忆确认", "memory.inspect", ""},
    {"memoryCorrection", "记忆纠正", "memory.inspect", ""},
    {"diagnosticPanel", "诊断", "diagnostics.inspect", ""},
    {"storageStatus", "存储", "diagnostics.inspect", ""},
    {"errorDetails", "错误详情", "diagnostics.inspect", ""},
};

// Keeps the pairs in the order written, which becomes the order of the kinds in the group. The
// text is decoded as UTF-8, which the Chinese labels depend on.
JorvComponentGroup group(const char* name, std::initializer_list<std::pair<const char*, const char*>> kinds) {
    JorvComponentGroup g{QString::fromUtf8(name), {}};
    for (const auto& [kind, label] : kinds) g.kinds.push_back({QString::fromUtf8(kind), QString::fromUtf8(label)});
    return g;
}

// The order of the pushes is the order of the groups, and it also fixes the order in which
// JorvComponentLabels collects its kinds. Moving a block therefore changes both.
std::vector<JorvComponentGroup> buildGroups() {
    std::vector<JorvComponentGroup> groups;
    groups.push_back(group("content", {{"heading", "标题"},
                                       {"text", "正文"},
                                       {"helpText", "辅助说明"},
                                       {"icon", "图标"},
                                       {"avatar", "头像"},
                                       {"badge", "徽标"},
                                       {"image", "图片"},
                                       {"media", "媒体"},
                                       {"detailFields", "详情字段"}}));
    groups.push_back(group("layout", {{"page", "页面容器"},
                                      {"section", "分区"},
                                      {"scrollArea", "滚动区域"},
                                      {"splitView", "分栏"},
                                      {"sidebar", "侧栏"},
                                      {"inspector", "检查面板"},
                                      {"divider", "分隔线"},
                                      {"disclosure", "折叠区域"}}));
    groups.push_back(group("navigation", {{"navigation", "页面导航"},
                                          {"backButton", "返回"},
                                          {"tabs", "标签页"},
                                          {"breadcrumbs", "面包屑"},
                                          {"searchField", "搜索"},
                                          {"filterBar", "筛选"}}));
    groups.push_back(group("actions", {{"button", "按钮"},
                                       {"buttonGroup", "按钮组"},
                                       {"toolbar", "工具栏"},
                                       {"menu", "菜单"},
                                       {"contextMenu", "上下文菜单"},
                                       {"bulkActions", "批量操作"}}));
    groups.push_back(group("input", {{"input", "文本输入"},
                                     {"multilineField", "多行输入"},
                                     {"numberField", "数字"},
                                     {"dateTimeField", "日期时间"},
                                     {"radioGroup", "单选"},
                                     {"multiSelect", "多选"},
                                     {"toggle", "开关"},
                                     {"segmentedControl", "分段选择"},
                                     {"slider", "滑块"},
                                     {"stepper", "步进器"},
                                     {"form", "表单"}}));
    groups.push_back(group("data", {{"dataList", "列表"},
                                    {"dataTable", "表格"},
                                    {"collectionGrid", "集合网格"},
                                    {"sortControl", "排序"},
                                    {"pagination", "分页"},
                                    {"selection", "选择状态"},
                                    {"tree", "树形结构"},
                                    {"chart", "图表"}}));
    groups.push_back(group("presentation", {{"modal", "对话框"},
                                            {"sheet", "任务面板"},
                                            {"popover", "浮层"},
                                            {"tooltip", "帮助"},
                                            {"confirmation", "确认"}}));
    // Built from the table instead of a list of its own, so a new system row can't be missing
    // here. It is pushed between "presentation" and "status", and that place is part of the
    // catalog order.
    JorvComponentGroup system{QStringLiteral("system"), {}};
    // Only kind and label are carried over: exportPanel arrives with "成果保存", without its
    // files.list binding or "export" surface.
    for (const auto& k : kSystemKinds) system.kinds.push_back({QString::fromUtf8(k.kind), QString::fromUtf8(k.label)});
    groups.push_back(std::move(system));
    groups.push_back(group("status", {{"stateView", "状态"},
                                      {"progress", "进度"},
                                      {"notice", "提示"},
                                      {"conflictNotice", "冲突"},
                                      {"unavailable", "不可用说明"}}));
    return groups;
}

}  // namespace

// Flattens the groups into a list of kinds in catalog order and a lookup from kind to label.
JorvComponentLabels::JorvComponentLabels(const std::vector<JorvComponentGroup>& groups) {
    for (const auto& g : groups) {
        for (const auto& k : g.kinds) {
            // Has to run before the insert below, which would make every kind look known and leave
            // the list empty. A kind that appeared twice would be listed once, at its first place,
            // but carry its last label.
            if (!m_labels.contains(k.kind)) m_kinds.append(k.kind);
            m_labels.insert(k.kind, k.label);
        }
    }
}

// The match is exact, including case: "filePicker" gives "文件选择", while "filepicker" gives nullopt.
// An unknown kind is thus told apart from one with an empty label.
std::optional<QString> JorvComponentLabels::label(const QString& kind) const {
    const auto it = m_labels.constFind(kind);
    if (it == m_labels.constEnd()) return std::nullopt;
    return *it;
}

const std::vector<JorvComponentGroup>& jorvComponentGroups() {
    // A local static is initialised once, even when threads race to the first call, and the
    // reference stays valid until the program's statics are destroyed.
    static const std::vector<JorvComponentGroup> groups = buildGroups();
    return groups;
}

const JorvComponentLabels& jorvComponentLabels() {
    // Calling jorvComponentGroups() here makes sure the groups exist before the labels are read
    // from them, whichever function is asked first.
    static const JorvComponentLabels labels(jorvComponentGroups());
    return labels;
}

// Covers the system kinds only; a kind from another group, such as "button", has no entry. Being a
// hash, it doesn't keep the table's order.
const QHash<QString, QString>& jorvSystemBindings() {
    static const QHash<QString, QString> bindings = [] {
        QHash<QString, QString> out;
        for (const auto& k : kSystemKinds) out.insert(QString::fromUtf8(k.kind), QString::fromUtf8(k.binding));
        return out;
    }();
    return bindings;
}

// A kind missing from this map has no host flow. Several kinds may share a surface, as jobList and
// jobDetail share "jobs".
const QHash<QString, QString>& jorvSystemSurfaces() {
    static const QHash<QString, QString> surfaces = [] {
        QHash<QString, QString> out;
        for (const auto& k : kSystemKinds) {
            // Tests the first character, so a row with "" such as runtimeStatus is left out and
            // filePicker goes in with "files". The pointer is read unchecked: a row without a
            // surface needs "", never a null pointer.
            if (*k.surface) out.insert(QString::fromUtf8(k.kind), QString::fromUtf8(k.surface));
        }
        return out;
    }();
    return surfaces;
}

}  // namespace kelto
