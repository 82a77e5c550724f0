/*
 * Returns each interface text in Chinese or English according to one language name held for the
 * process. Every text getter goes through pick, which asks isEn at the moment of the call, so a
 * change made by setUiLanguage shows in the next text fetched, while a QString already handed out
 * keeps its old wording. Views therefore have to fetch their texts again after a change, as
 * nothing here signals one. The language is stored as given, and only an exact "English" selects
 * the second text.
 */
#include "app/ui/string_table.h"

namespace kelto {

namespace {

// Read from every view; written by the shell when preferences apply.
QString& languageSlot() {
    // Built on the first call, so a text can be fetched even while other static objects are still
    // being set up. The initial value differs from "English", so texts are Chinese until a
    // language is set.
    static QString language = QStringLiteral("简体中文");
    return language;
}

// The Chinese text comes first; swapping the arguments would compile and show the wrong language.
// Both literals are read as UTF-8, so this source has to be compiled with UTF-8 string literals.
QString pick(const char* zh, const char* en) { return QString::fromUtf8(S::isEn() ? en : zh); }

}  // namespace

QString S::uiLanguage() { return languageSlot(); }
void S::setUiLanguage(const QString& language) { languageSlot() = language; }
// The comparison is case-sensitive and trims nothing: "english" or "English " gives Chinese.
bool S::isEn() { return languageSlot() == QLatin1String("English"); }

QString S::about() { return pick("关于", "About"); }
QString S::account() { return pick("账号", "Account"); }
QString S::appearance() { return pick("外观", "Appearance"); }
QString S::archived() { return pick("已归档会话", "Archived"); }
// Shares its English word with archived(), but the Chinese differs: this one says that something
// has been archived, the other names archived conversations.
QString S::archivedTime() { return pick("已归档", "Archived"); }
QString S::automation() { return pick("自动化", "Automation"); }
QString S::backToHome() { return pick("返回主页", "Back"); }
QString S::cancel_() { return pick("取消", "Cancel"); }
QString S::categoriesSection() { return pick("分类", "Categories"); }
QString S::chatsSection() { return pick("对话", "Chats"); }
QString S::computingContext() { return pick("正在计算上下文", "Computing context"); }
QString S::confirm_() { return pick("确认", "Confirm"); }
// The underscore is needed because delete is a C++ keyword.
QString S::delete_() { return pick("删除", "Delete"); }
QString S::denied() { return pick("已拒绝", "Denied"); }
QString S::details() { return pick("详情", "Details"); }
QString S::general() { return pick("常规", "General"); }
QString S::inputHint() {
    return pick("告诉 Kelto 要做什么，或拖入图片、文件、目录...",
                "Tell Kelto what to do, or drag in images, files, directories...");
}
QString S::installed() { return pick("已安装", "Installed"); }
QString S::justNow() { return pick("刚刚", "just now"); }
QString S::language() { return pick("语言", "Language"); }
QString S::memory() { return pick("记忆", "Memory"); }
QString S::modeAsk() { return pick("询问", "Ask"); }
QString S::modeAuto() { return pick("自动", "Auto"); }
QString S::modeDirect() { return pick("完全权限", "Full access"); }
QString S::modelLabel() { return pick("模型", "Model"); }
QString S::newChat() { return pick("新对话", "New Chat"); }
QString S::newProject() { return pick("新建项目", "New project"); }
QString S::noContextData() { return pick("尚无上下文数据", "No context data yet"); }
QString S::noContextUsage() { return pick("尚无上下文用量", "No context usage yet"); }
QString S::noMatchInSidebar() { return pick("没有匹配的项目或对话", "No matching projects or chats"); }
QString S::noMemory() { return pick("暂无当前会话记忆", "No session memory yet"); }
QString S::noMemoryHint() {
    return pick("完成一次对话后，Kelto 会在这里显示会话记忆。",
                "After a conversation, Kelto will show session memory here.");
}
QString S::permissionProvided() { return pick("已向模型补充权限边界", "Permission context provided"); }
QString S::permissions() { return pick("权限", "Permissions"); }
QString S::pinnedSection() { return pick("置顶", "Pinned"); }
QString S::projectsSection() { return pick("项目", "Projects"); }
QString S::search() { return pick("搜索", "Search"); }
QString S::settingsLabel() { return pick("设置", "Settings"); }
QString S::shortcuts() { return pick("快捷键", "Shortcuts"); }
// The wording is plugins in both languages, although the method is called skills.
QString S::skills() { return pick("插件", "Plugins"); }
QString S::slogan() { return pick("随念赋形", "Form follows thought."); }
QString S::statusAsrUnavailable() { return pick("语音识别不可用", "ASR unavailable"); }
QString S::statusEditing() { return pick("正在编辑上一条消息", "Editing"); }
QString S::statusNoVoice() { return pick("没有识别到语音", "No speech detected"); }
QString S::statusRecordUnavailable() { return pick("语音录制不可用", "Voice unavailable"); }
QString S::statusRecording() { return pick("正在录音，再点一次麦克风停止并转写", "Recording, click again to stop"); }
QString S::statusResuming() { return pick("已补充信息，继续处理", "Resuming"); }
QString S::statusRunning() { return pick("正在后台运行", "Running"); }
QString S::statusStopMessage() { return pick("已停止当前回答", "Stopped current response"); }
QString S::statusTranscribed() { return pick("语音已转文字", "Transcribed"); }
QString S::statusTranscribing() { return pick("正在转写语音…", "Transcribing..."); }
QString S::userTask() { return pick("用户任务", "User Task"); }
QString S::waitingConfirm() { return pick("等待用户确认", "Waiting for confirmation"); }
QString S::waitingPermission() { return pick("等待用户确认权限", "Waiting for permission"); }
QString S::workspaceSwitched() { return pick("已切换工作区", "Workspace switched"); }

}  // namespace kelto
