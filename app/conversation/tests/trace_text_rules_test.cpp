/*
 * Checks the rules that sort trace texts into kinds, turn them into wording for the user and
 * decide how a turn ended. The tests work upwards: first the yes/no classifiers, then the row
 * texts, then the failure messages and the outcome. They are tables of inputs and expected
 * results, with no state carried from one case to the next. Many cases come in near pairs that
 * differ in one detail, and that detail marks the border of a rule.
 */
#include <gtest/gtest.h>

#include "app/conversation/trace_text_rules.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// The id is fixed and the operation left empty, as no case here varies them. The values are
// positional, so a change in the field order of RuntimeTraceItem must be followed here.
RuntimeTraceItem row(const char* kind, const char* title, const char* detail, const char* status = "running",
                     const char* displayTitle = "", const char* displayDetail = "") {
    return RuntimeTraceItem{u("r1"), u(kind), u(title), u(detail), u(status), u(displayTitle), u(displayDetail), {}};
}

TEST(TraceTextRules, Classifiers) {
    struct Case {
        const char* text;
        bool internal, natural, progress, answer;
    };
    // The four answers are separate calls, and a text may get several: "完成 · 3 项" is both natural
    // and progress. In these rows, though, an internal text is never natural, and no text is both
    // progress and answer. Blank text gets false from all four.
    const Case cases[] = {
        {"", false, false, false, false},
        {"   ", false, false, false, false},
        {"P1", true, false, false, false},
        {"p2_plan", true, false, false, false},
        {"P3 running", true, false, false, false},
        {"P12 is the label", false, true, false, false},  // \bP\d needs a separator or the end after one digit
        {"step_id=4", true, false, false, false},
        {"CHECKPOINT saved", true, false, false, false},
        {"你好", false, false, false, true},  // two characters are never natural
        {"正在整理你要的报告", false, true, true, false},
        {"ab cd ef", false, false, false, false},  // Latin words under three letters
        {"the quick fox", false, true, false, false},
        {"run tests now", false, false, false, false},     // starts with a tool word
        {"running the suite", false, true, false, false},  // \b keeps "running" apart from "run"
        {"see /usr/lib/x for more", false, false, false, false},
        {"see:/abcd path", false, false, false, false},
        {"see /ab in the path", false, true, false, false},  // too short for a path
        {"您好，我是 Kelto", false, true, false, true},
        {"我可以帮你整理", false, true, false, true},
        {"完成 · 3 项", false, true, true, false},
        {"总占用空间 4 GB", false, true, false, true},
        {"任务失败：没有权限", false, true, false, false},  // a failure is never an answer
        {"根据 P2 的结果", true, false, false, false},
    };
    for (const auto& c : cases) {
        // Names the input in a failure message, since the checks are shared by all rows of the
        // table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeInternalTraceText(u(c.text)), c.internal);
        EXPECT_EQ(isNaturalTraceText(u(c.text)), c.natural);
        EXPECT_EQ(looksLikeOperationalProgressText(u(c.text)), c.progress);
        EXPECT_EQ(looksLikeUserFacingAnswerText(u(c.text)), c.answer);
    }
}

TEST(TraceTextRules, UnicodeSpacesSeparateWords) {
    // ECMAScript's \s includes the ideographic space.
    EXPECT_TRUE(isNaturalTraceText(u("alpha\u3000beta")));
    // Here the space stands inside the phrase, between the two words, and must not hide the quota
    // failure.
    EXPECT_TRUE(looksLikeQuotaFailureText(u("额度\u3000不足")));
    // Here it is the separator that has to follow the single digit after P.
    EXPECT_TRUE(looksLikeInternalTraceText(u("P1\u3000intake")));
}

TEST(TraceTextRules, HumanizedAndNaturalRowText) {
    struct Case {
        RuntimeTraceItem item;
        // No value and an empty text mean different things. Without a value no rule applied, and
        // naturalTraceText goes on to the row's own texts; an empty text means a rule matched and
        // the row is to show nothing.
        std::optional<QString> humanized;
        QString natural;
    };
    // The heartbeat row shows the difference: its detail is a readable sentence, yet the matched
    // rule returns an empty text and the sentence is not used. The status picks the wording, so
    // the same plan phrase gives "正在整理执行步骤" while running and "已整理执行步骤" when completed. Phrases
    // match in any letter case and are also found in the display detail.
    const Case cases[] = {
        {row("progress", "x", "", "running", "", "正在读取项目里的配置文件"), std::nullopt,
         u("正在读取项目里的配置文件")},
        {row("tool", "", "read /Users/me/project/a.txt"), std::nullopt, u("")},
        {row("progress", "plan", "Generate The Execution PLAN", "completed"), u("已整理执行步骤"), u("已整理执行步骤")},
        {row("progress", "plan", "generate the execution plan"), u("正在整理执行步骤"), u("正在整理执行步骤")},
        {row("progress", "long task heartbeat", "我们还在处理很多很多文件"), u(""), u("")},
        {row("progress", "", "", "running", "模型返回进度"), u(""), u("")},
        {row("progress", "x", "", "completed", "finish from current evidence"), u("已核对现有证据"),
         u("已核对现有证据")},
        {row("progress", "x", "select the next atomic step"), u("正在确定下一步"), u("正在确定下一步")},
        {row("progress", "x", "evaluating execution result", "completed"), u("已检查本步结果"), u("已检查本步结果")},
        {row("progress", "x", "all steps completed"), u("已完成当前步骤"), u("已完成当前步骤")},
        {row("task", "用户任务", "帮我整理这些文件"), std::nullopt, u("")},
        // A workspace row's raw detail is never a candidate.
        {row("workspace", "search", "寻找所有的配置文件"), std::nullopt, u("")},
        {row("tool", "search", "寻找所有的配置文件"), std::nullopt, u("寻找所有的配置文件")},
        // An answer is skipped in favour of the next candidate.
        {row("tool", "x", "整理好的说明文字", "running", "", "你好，这是答案"), std::nullopt, u("整理好的说明文字")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.title.toStdString() + " / " + c.item.detail.toStdString());
        EXPECT_EQ(humanizedOperationalTraceText(c.item), c.humanized);
        // Wherever the first function returns a value, the second must return the same one; only
        // rows without a value reach the candidate texts.
        EXPECT_EQ(naturalTraceText(c.item), c.natural);
    }
}

TEST(TraceTextRules, FailureClassifiers) {
    struct Case {
        const char* text;
        bool quota, runtime;
    };
    // Each quota text here is also a runtime failure, but not the reverse. The number 402 must
    // stand alone, so "Error 4021" matches neither, while several spaces inside "额度  耗尽" do no
    // harm.
    const Case cases[] = {
        {"", false, false},
        {"Request failed with 402", true, true},
        {"Error 4021", false, false},
        {"余额已用完", true, true},
        {"额度  耗尽", true, true},
        {"INSUFFICIENT_QUOTA from provider", true, true},
        {"ModelQuotaExceededError", true, true},
        {"Kelto 执行失败（exit 1）", false, true},
        {"任务失败：找不到文件", false, true},
        {"all fine\nSecurity blocked", false, false},  // only the first line counts
        {"Security blocked: rm", false, true},
        {"P2Plan 阶段不可用", false, true},
        {"SingleAgent阶段不可用", false, true},
        {"out-of-workspace path", false, true},
        {"模型不可用", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeQuotaFailureText(u(c.text)), c.quota);
        EXPECT_EQ(looksLikeRuntimeFailureText(u(c.text)), c.runtime);
    }
}

TEST(TraceTextRules, UserFacingFailureText) {
    // A text that matches no rule comes back trimmed but otherwise unchanged. Codes such as
    // path_outside_workspace are found anywhere in the text, so the "x " before it makes no
    // difference.
    const std::pair<const char*, const char*> cases[] = {
        {"  plain failure  ", "plain failure"},
        {"payment required",
         "当前 Kelto 模型调用额度不足，任务没有继续执行。请刷新额度、等待额度恢复，或切换到可用模型后重试。"},
        {"x path_outside_workspace",
         "这个请求需要访问当前工作区之外的位置。你可以把工作区切到目标目录后重试，或允许我改用只读终端命令来完成查询"
         "。"},
        {"Terminal boundary failure",
         "这个请求需要执行终端命令，但当前权限策略没有放行。你可以切换权限模式或补充允许执行的范围后重试。"},
        {"结构化输出无效",
         "模型这次返回的结构不稳定，我没有把它当成可靠结果继续执行。你可以直接重试，或切换模型/思考等级后再试。"},
        {"ModelRouteMismatchError",
         "ZEMTREL 实际返回的模型与所选模型不一致。Kelto 已停止本次任务，没有把降级后的结果冒充为所选模型完成。"},
        {"model_capability_unsupported",
         "图片已经送达 ZEMTREL API，但实际路由到的模型不支持视觉输入，因此没有得到可靠的图片分析结果。"},
        {"推理 阶段不可用", "当前模型服务暂时不可用，任务没有安全完成。请稍后重试，或切换可用模型后再试。"},
        // The whole text counts here, not only its first line.
        {"all fine\nSecurity blocked",
         "这个请求被本地安全策略拦截了。请调整请求范围，或明确授权一个更安全的只读操作。"},
        {"permission_blocked",
         "这个请求需要额外权限，但当前没有获得授权。你可以补充允许范围，或让我换一种只读方式完成。"},
        // Quota comes first even when another rule also matches.
        {"402 Security blocked",
         "当前 Kelto 模型调用额度不足，任务没有继续执行。请刷新额度、等待额度恢复，或切换到可用模型后重试。"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        // When a rule matches, its message replaces the whole text, so nothing of the raw failure
        // reaches the user.
        EXPECT_EQ(userFacingRuntimeFailureText(u(in)), u(out));
    }
}

TEST(TraceTextRules, TurnOutcome) {
    struct Case {
        const char* status;
        const char* text;
        const char* code;
        const char* outcome;
    };
    // The order of the rules decides. A completed status wins over both a failure text and an
    // "aborted" code. Next comes the code, which turns "running" with "aborted" into cancelled. A
    // quota text counts for a blocked or empty status, but under "running" the same text gives
    // only failed. With an empty status and no failure text the turn is completed. The status is
    // trimmed, as " verified " shows.
    const Case cases[] = {
        {"completed", "任务失败：x", "aborted", "completed"},
        {" verified ", "", "", "completed"},
        {"failed", "", "quota_exceeded", "quota_exhausted"},
        {"failed", "", " quota_exceeded", "failed"},  // the code is compared untrimmed
        {"cancelled", "", "", "cancelled"},
        {"running", "", "aborted", "cancelled"},
        {"failed", "", "model_stream_interrupted", "interrupted"},
        {"", "", "interrupted_action_unverified", "interrupted"},
        {"blocked", "额度不足\n详情", "", "quota_exhausted"},
        {"", "payment required", "", "quota_exhausted"},
        {"running", "payment required", "", "failed"},  // not rule 5, but still a failure text
        {"waiting_for_user", "", "", "waiting"},
        {"failed", "all good", "", "failed"},
        {"blocked", "", "", "failed"},
        {"", "任务失败：没有权限", "", "failed"},
        {"", "这是答案", "", "completed"},
        {"", "", "", "completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + "|" + c.text + "|" + c.code);
        // The arguments go in as status, text, code; all three are strings, so the compiler would
        // not notice a swap.
        EXPECT_EQ(runtimeTurnOutcome(u(c.status), u(c.text), u(c.code)), u(c.outcome));
    }
}

}  // namespace
}  // namespace kelto
