/*
 * Builds the fixed table of page templates as one Json object keyed by template name. build() puts
 * it together from small helpers: node() makes one entry, page() wraps a list of nodes with a
 * title, and titleColumns() and stateView() supply parts that several templates share. Targets,
 * rows and field values are left empty, so a template describes a layout and carries no user data.
 * studioTemplates() runs build() once and hands out a reference to the stored object.
 */
#include "app/jorv/studio/studio_templates.h"

#include <optional>
#include <string>
#include <utility>

namespace kelto {

namespace {

Json node(const char* kind, const char* label, Json props = Json::object(), std::optional<Json> children = {},
          const char* action = "none") {
    Json n = Json::object();
    // The id depends on the kind alone, so it repeats between templates: "list" and "search" both
    // hold a "template_dataList".
    n["id"] = std::string("template_") + kind;
    n["kind"] = kind;
    n["label"] = label;
    n["action"] = action;
    n["target"] = "";
    n["props"] = std::move(props);
    // A node made without children has no "children" key at all, rather than an empty list.
    if (children) n["children"] = std::move(*children);
    return n;
}

// The callers wrap even a single node in Json::array, so "nodes" is a list in each template.
Json page(const char* title, Json nodes) { return Json{{"title", title}, {"nodes", std::move(nodes)}}; }

Json titleColumns() {
    return Json{{"columns", Json::array({Json{{"key", "title"}, {"label", "名称"}}})}, {"rows", Json::array()}};
}

// A state view whose label is also its message.
Json stateView(const char* state, const char* text) {
    return node("stateView", text, Json{{"state", state}, {"message", text}});
}

// The order of the assignments is the order offered, so a new template goes where it should
// appear. Assigning a key a second time would silently replace the earlier page.
Json build() {
    Json t = Json::object();
    t["list"] = page("列表", Json::array({node("dataList", "记录", titleColumns())}));
    t["table"] = page("表格", Json::array({node("dataTable", "记录", titleColumns())}));
    t["detail"] =
        page("详情", Json::array({node("detailFields", "详情",
                                       Json{{"fields", Json::array({Json{{"label", "名称"}, {"value", ""}},
                                                                    Json{{"label", "说明"}, {"value", ""}}})}})}));
    // The empty props only fill their place so that children and action can follow. This form is
    // the one node here whose action is not "none".
    t["edit"] =
        page("编辑", Json::array({node("form", "编辑内容", Json::object(),
                                       Json::array({node("input", "名称"), node("multilineField", "说明")}), "save")}));
    t["search"] =
        page("搜索结果", Json::array({node("searchField", "搜索"), node("dataList", "搜索结果", titleColumns())}));
    t["settings"] = page(
        "设置", Json::array({node("section", "设置项目", Json::object(), Json::array({node("toggle", "启用选项")}))}));
    t["permissions"] = page("权限管理", Json::array({node("permissionManager", "权限管理")}));
    t["files"] = page("文件与成果", Json::array({node("filePicker", "导入文件"), node("assetList", "文件列表")}));
    t["export"] = page("保存成果", Json::array({node("exportPanel", "保存成果")}));
    t["jobs"] = page("任务", Json::array({node("jobList", "任务列表")}));
    t["notifications"] = page("通知", Json::array({node("notificationList", "通知列表")}));
    t["sharing"] = page("分享", Json::array({node("sharePanel", "分享")}));
    t["members"] = page("成员", Json::array({node("members", "成员管理")}));
    t["comments"] = page("评论", Json::array({node("comments", "记录评论")}));
    t["offline"] = page("连接恢复", Json::array({stateView("offline", "连接不可用；输入仍保留。连接恢复后再重试。"),
                                                 node("connectionStatus", "连接状态")}));
    t["conflict"] =
        page("版本冲突", Json::array({node("conflictNotice", "内容发生变化", Json{{"local", ""}, {"confirmed", ""}}),
                                      node("saveStatus", "当前版本")}));
    t["revoked"] = page("访问权限变化", Json::array({stateView("revoked", "当前访问已撤回，请联系应用所有者。"),
                                                     node("accessStatus", "访问状态")}));
    t["resource-pressure"] = page("资源不足", Json::array({stateView("error", "当前资源不足，请查看用量后再继续。"),
                                                           node("resourceUsage", "资源用量")}));
    t["update-failed"] = page("更新恢复", Json::array({stateView("error", "更新未完成；请查看诊断与恢复建议。"),
                                                       node("recoveryPanel", "恢复中心")}));
    t["backup"] = page("备份", Json::array({node("backupPanel", "备份")}));
    t["restore"] = page("恢复", Json::array({node("restorePanel", "恢复")}));
    t["stop"] = page("停止运行", Json::array({node("runtimeStatus", "运行状态"),
                                              node("helpText", "停止操作请使用应用窗口的系统管理菜单。")}));
    t["archive"] = page("归档", Json::array({node("archive", "归档应用")}));
    t["archive-viewer"] = page("档案查阅", Json::array({node("archiveViewer", "档案查阅")}));
    t["retention"] = page("保留管理", Json::array({node("retentionSettings", "保留管理")}));
    return t;
}

}  // namespace

const Json& studioTemplates() {
    // Built on the first call and kept until the program ends, so callers share one object and
    // must copy a page before changing it.
    static const Json templates = build();
    return templates;
}

}  // namespace kelto
