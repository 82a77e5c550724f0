/*
 * Turns a tool call into a short Chinese title. timelineOperationLabel looks at the arguments
 * first: a few tools have titles that depend on them, and the image, desktop and browser tools are
 * named by a normalized operation word. What it cannot name more closely goes to
 * timelineActionLabel, which knows only the tool's name. The tables are fixed after their first
 * use, and lookups fall from the most specific to the most general.
 */
#include "app/runtime/timeline_action_labels.h"

#include <QHash>

#include "engine/text.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The other tables work the same way.
const QHash<QString, QString>& toolLabels() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("create_dir"), QStringLiteral("创建文件夹")},
        {QStringLiteral("list_dir"), QStringLiteral("查看目录")},
        {QStringLiteral("stat_path"), QStringLiteral("检查文件")},
        {QStringLiteral("copy_path"), QStringLiteral("复制文件")},
        {QStringLiteral("move_path"), QStringLiteral("移动文件")},
        {QStringLiteral("delete_path"), QStringLiteral("删除文件")},
        {QStringLiteral("find_paths"), QStringLiteral("查找文件")},
        {QStringLiteral("write_text"), QStringLiteral("写入文件")},
        {QStringLiteral("append_text"), QStringLiteral("追加内容")},
        {QStringLiteral("read_text"), QStringLiteral("读取文件")},
        {QStringLiteral("read_json"), QStringLiteral("读取数据")},
        {QStringLiteral("write_json"), QStringLiteral("写入数据")},
        {QStringLiteral("search_text"), QStringLiteral("搜索内容")},
        {QStringLiteral("replace_text"), QStringLiteral("替换内容")},
        {QStringLiteral("apply_patch"), QStringLiteral("编辑文件")},
        {QStringLiteral("edit_text"), QStringLiteral("编辑文件")},
        {QStringLiteral("summarize_file"), QStringLiteral("整理文件")},
        {QStringLiteral("search_web"), QStringLiteral("搜索网页")},
        {QStringLiteral("web_fetch"), QStringLiteral("读取网页")},
        {QStringLiteral("lookup"), QStringLiteral("查询资料")},
        {QStringLiteral("read_news"), QStringLiteral("阅读新闻")},
        {QStringLiteral("site_search"), QStringLiteral("站内查找")},
        {QStringLiteral("get_weather"), QStringLiteral("查询天气")},
        {QStringLiteral("run_shell"), QStringLiteral("运行命令")},
        {QStringLiteral("run_python"), QStringLiteral("运行脚本")},
        {QStringLiteral("run_tests"), QStringLiteral("执行测试")},
        {QStringLiteral("check_background"), QStringLiteral("检查后台任务")},
        {QStringLiteral("http_request"), QStringLiteral("发送网络请求")},
        {QStringLiteral("image_vision"), QStringLiteral("分析截图")},
        {QStringLiteral("desktop_action"), QStringLiteral("操作应用")},
        {QStringLiteral("browser_action"), QStringLiteral("操作浏览器")},
        {QStringLiteral("workspace_open"), QStringLiteral("打开侧边工作区")},
        {QStringLiteral("workspace_browser"), QStringLiteral("操作工作区浏览器")},
        {QStringLiteral("office_document"), QStringLiteral("操作办公文件")},
        {QStringLiteral("load_skill"), QStringLiteral("读取技能手册")},
        {QStringLiteral("invoke_skill_script"), QStringLiteral("执行技能")},
        {QStringLiteral("invoke_mcp_tool"), QStringLiteral("调用外部工具")},
        {QStringLiteral("update_system_prompt"), QStringLiteral("更新指令")},
        {QStringLiteral("permission_blocked"), QStringLiteral("权限受限")},
        {QStringLiteral("git_status"), QStringLiteral("检查 Git 状态")},
        {QStringLiteral("git_diff"), QStringLiteral("查看修改差异")},
        {QStringLiteral("git_diff_staged"), QStringLiteral("查看暂存差异")},
        {QStringLiteral("git_show"), QStringLiteral("查看提交")},
        {QStringLiteral("git_log"), QStringLiteral("查看提交记录")},
        {QStringLiteral("git_branch"), QStringLiteral("操作分支")},
        {QStringLiteral("git_add"), QStringLiteral("暂存文件")},
        {QStringLiteral("git_commit"), QStringLiteral("提交修改")},
        {QStringLiteral("git_restore"), QStringLiteral("还原文件")},
        {QStringLiteral("git_blame"), QStringLiteral("查看行历史")},
        {QStringLiteral("git_push"), QStringLiteral("推送提交")},
        {QStringLiteral("git_read_file"), QStringLiteral("读取版本文件")},
        {QStringLiteral("create_skill"), QStringLiteral("创建技能")},
        {QStringLiteral("download_skill"), QStringLiteral("下载技能")},
        {QStringLiteral("reload_skills"), QStringLiteral("加载技能")},
        {QStringLiteral("reload_mcp"), QStringLiteral("加载外部工具")},
        {QStringLiteral("detect_dependencies"), QStringLiteral("检查依赖")},
        {QStringLiteral("detect_test_command"), QStringLiteral("检测测试命令")},
        {QStringLiteral("detect_package_manager"), QStringLiteral("检测包管理器")},
        {QStringLiteral("repo_summary"), QStringLiteral("检查项目")},
        {QStringLiteral("file_tree_summary"), QStringLiteral("检查文件结构")},
    };
    return table;
}
// Consulted only for a desktop action that is grounded by vision and names a capture; without
// both, "scroll" and the clicks get their plain titles.
const QHash<QString, QString>& groundingLabels() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("click"), QStringLiteral("按截图定位点击")},
        {QStringLiteral("right_click"), QStringLiteral("按截图定位右击")},
        {QStringLiteral("double_click"), QStringLiteral("按截图定位双击")},
        {QStringLiteral("scroll"), QStringLiteral("按截图定位滚动")},
    };
    return table;
}
// Read before browserLabels for desktop actions, because shared words differ in meaning: "open"
// starts an application here but opens a web page there. Words missing here, such as "click", are
// found in the browser table.
const QHash<QString, QString>& desktopLabels() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("launch_app"), QStringLiteral("启动或连接应用")},
        {QStringLiteral("open_app"), QStringLiteral("启动或连接应用")},
        {QStringLiteral("open"), QStringLiteral("启动或连接应用")},
        {QStringLiteral("launch"), QStringLiteral("启动或连接应用")},
        {QStringLiteral("select_window"), QStringLiteral("选择并查看应用窗口")},
        {QStringLiteral("inspect"), QStringLiteral("读取应用元素")},
        {QStringLiteral("status"), QStringLiteral("读取应用状态")},
        {QStringLiteral("verify"), QStringLiteral("核验应用结果")},
        {QStringLiteral("scroll"), QStringLiteral("滚动应用内容")},
        {QStringLiteral("right_click"), QStringLiteral("打开应用上下文菜单")},
        {QStringLiteral("double_click"), QStringLiteral("执行双击")},
        {QStringLiteral("set_value"), QStringLiteral("设置控件内容")},
        {QStringLiteral("press_key"), QStringLiteral("发送按键")},
        {QStringLiteral("hotkey"), QStringLiteral("发送组合键")},
        {QStringLiteral("drag"), QStringLiteral("拖动应用内容")},
    };
    return table;
}
// Also the second table for desktop actions, so an entry removed or reworded here changes their
// titles too.
const QHash<QString, QString>& browserLabels() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("capture_window"), QStringLiteral("获取应用截图")},
        {QStringLiteral("screenshot_app"), QStringLiteral("获取应用截图")},
        {QStringLiteral("screenshot"), QStringLiteral("获取截图")},
        {QStringLiteral("image_vision"), QStringLiteral("分析截图")},
        {QStringLiteral("list_windows"), QStringLiteral("查找应用窗口")},
        {QStringLiteral("list_apps"), QStringLiteral("查找应用")},
        {QStringLiteral("preview"), QStringLiteral("获取网页预览")},
        {QStringLiteral("open"), QStringLiteral("打开网页")},
        {QStringLiteral("navigate"), QStringLiteral("打开网页")},
        {QStringLiteral("click"), QStringLiteral("执行点击")},
        {QStringLiteral("type_text"), QStringLiteral("输入文本")},
        {QStringLiteral("type"), QStringLiteral("输入文本")},
        {QStringLiteral("fill"), QStringLiteral("填写内容")},
        {QStringLiteral("download"), QStringLiteral("下载网页文件")},
        {QStringLiteral("select"), QStringLiteral("选择选项")},
        {QStringLiteral("key_press"), QStringLiteral("发送按键")},
        {QStringLiteral("press"), QStringLiteral("发送按键")},
        {QStringLiteral("scroll"), QStringLiteral("滚动页面")},
        {QStringLiteral("reload"), QStringLiteral("刷新网页")},
        {QStringLiteral("back"), QStringLiteral("返回上一页")},
        {QStringLiteral("forward"), QStringLiteral("前进一页")},
        {QStringLiteral("wait"), QStringLiteral("等待页面")},
        {QStringLiteral("verify"), QStringLiteral("验证网页结果")},
        {QStringLiteral("verify_page"), QStringLiteral("验证网页结果")},
        {QStringLiteral("handoff_to_user"), QStringLiteral("等待用户操作浏览器")},
        {QStringLiteral("user_takeover"), QStringLiteral("等待用户操作浏览器")},
        {QStringLiteral("close"), QStringLiteral("关闭页面")},
    };
    return table;
}

// The order of the keys is their priority. A value whose text form is empty is passed over rather
// than returned, so a title does not end in a bare separator while a later key or the fallback has
// text.
QString firstNonEmptyArg(const Json& args, std::initializer_list<const char*> keys, const QString& fallback) {
    for (const char* key : keys) {
        QString value = jsonread::textForm(args, key);
        if (!value.isEmpty()) return value;
    }
    return fallback;
}

// Expects a word already in lower case with underscores. Words such as "launch_app", "inspect" or
// "set_value" are not in the list, so they get no foreground prefix even when foreground delivery
// is asked for.
bool isForegroundInput(const QString& word) {
    for (const char* w :
         {"click", "right_click", "double_click", "drag", "type_text", "key_press", "press_key", "hotkey", "scroll"}) {
        if (word == QLatin1String(w)) return true;
    }
    return false;
}

}  // namespace

QString timelineActionLabel(const QString& tool) {
    const auto& labels = toolLabels();
    auto it = labels.constFind(tool);
    if (it != labels.constEnd()) return *it;
    // Without this an empty name would give a title ending in the separator. An unknown name such
    // as "foo" becomes "调用工具 · foo".
    if (tool.isEmpty()) return QStringLiteral("调用工具");
    return QStringLiteral("调用工具 · ") + tool;
}

// Special cases come first, then the tools that ignore the operation word, and last the three that
// read it. An early return ends each case, so the order of the blocks decides which title wins.
QString timelineOperationLabel(const QString& tool, const Json& args) {
    if (tool == QLatin1String("file_tree_summary") && jsonread::textForm(args, "mode") == QLatin1String("usage")) {
        return QStringLiteral("统计目录占用");
    }
    // The object and key checks must stay ahead of `at`, which needs an object holding that key.
    // When "expect" is not an object, the call keeps the general image_vision title.
    if (tool == QLatin1String("image_vision") && args.is_object() && args.contains("expect") &&
        args.at("expect").is_object()) {
        return QStringLiteral("核验截图文字条件");
    }
    // Only these three tools are titled by their operation word. For the others an "action"
    // argument may mean something else, so it is left unread.
    const bool readsWord = tool == QLatin1String("image_generation") || tool == QLatin1String("desktop_action") ||
                           tool == QLatin1String("browser_action");
    if (!readsWord) {
        if (tool == QLatin1String("invoke_mcp_tool")) {
            // With "tool" empty and "tool_name" set to "search", the title is "调用外部工具 · search";
            // with neither, it ends in "MCP".
            return QStringLiteral("调用外部工具 · ") +
                   firstNonEmptyArg(args, {"tool", "tool_name"}, QStringLiteral("MCP"));
        }
        if (tool == QLatin1String("invoke_skill_script")) {
            return QStringLiteral("执行技能 · ") +
                   firstNonEmptyArg(args, {"skill_name", "skill"}, QStringLiteral("脚本"));
        }
        return timelineActionLabel(tool);  // the operation word names no other tool's label
    }
    QString word;
    // The first key present decides, even if its text is empty: the break keeps a later "action"
    // from overriding "operation".
    for (const char* key : {"operation", "action", "op"}) {
        if (jsonread::present(args, key)) {
            word = jsonread::textForm(args, key);
            break;
        }
    }
    // The tables hold lower-case words with underscores, so " Right-Click " has to become
    // "right_click" before any lookup.
    word = text::trimmed(word).toLower().replace(QLatin1Char('-'), QLatin1Char('_'));

    if (tool == QLatin1String("image_generation")) {
        // Every word but "usage" counts as generating an image, an absent one included.
        return word == QLatin1String("usage") ? QStringLiteral("查询生图额度") : QStringLiteral("生成图片");
    }
    if (tool == QLatin1String("desktop_action")) {
        // Foreground delivery is mentioned only for real input. A foreground "launch_app" goes on
        // to its plain title below.
        if (jsonread::textForm(args, "delivery_mode") == QLatin1String("foreground") && isForegroundInput(word)) {
            Json background = args;
            // The copy changes the mode so that the recursive call skips this branch and ends
            // after one step; `args` itself stays untouched. A foreground "press-key" thus gives
            // "前台控制 · 发送按键".
            background["delivery_mode"] = "background";
            return QStringLiteral("前台控制 · ") + timelineOperationLabel(tool, background);
        }
        // A capture_id that is not a string, such as a number, does not count as naming a capture.
        const bool captureId = args.is_object() && args.contains("capture_id") && args.at("capture_id").is_string();
        // All three conditions are needed. A vision-grounded "drag" has no entry in that table and
        // takes its title from desktopLabels.
        if (jsonread::textForm(args, "grounding") == QLatin1String("vision") && captureId &&
            groundingLabels().contains(word)) {
            return groundingLabels().value(word);
        }
        if (desktopLabels().contains(word)) return desktopLabels().value(word);
    }
    if (tool == QLatin1String("browser_action") || tool == QLatin1String("desktop_action")) {
        // Reached by browser actions directly and by desktop actions whose word desktopLabels
        // lacks. If the word is empty or unknown here too, the tool's own title is used, for
        // example "操作应用" for desktop_action.
        if (browserLabels().contains(word)) return browserLabels().value(word);
        return timelineActionLabel(tool);
    }
    if (tool == QLatin1String("invoke_mcp_tool")) {
        return QStringLiteral("调用外部工具 · ") + firstNonEmptyArg(args, {"tool", "tool_name"}, QStringLiteral("MCP"));
    }
    if (tool == QLatin1String("invoke_skill_script")) {
        return QStringLiteral("执行技能 · ") + firstNonEmptyArg(args, {"skill_name", "skill"}, QStringLiteral("脚本"));
    }
    return timelineActionLabel(tool);
}

}  // namespace kelto
