/*
 * Sorts runtime texts by matching fixed phrases and patterns, and turns rows and failures into
 * wording for the user. A trace row first goes through the table of known bookkeeping phrases; if
 * none applies, its texts are tried in turn until one reads as natural language and not as
 * internal state or a final answer. Failure texts are recognised by one set of markers and
 * reworded by an ordered chain over much the same markers, so a new marker usually belongs in
 * both. The functions keep no state beyond patterns and tables built on first use.
 */
#include "app/conversation/trace_text_rules.h"

#include <QRegularExpression>

#include <initializer_list>

#include "app/conversation/runtime_trace_stream.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Wraps the bare list of space characters in a class for use on its own; patterns that add other
// characters to the class use KELTO_ECMA_SPACE directly.
#define SP "[" KELTO_ECMA_SPACE "]"

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes) {
        if (text.startsWith(QString::fromUtf8(p))) return true;
    }
    return false;
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles) {
        if (text.contains(QString::fromUtf8(n))) return true;
    }
    return false;
}

QString firstLine(const QString& text) {
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    return newline < 0 ? text : text.left(newline);
}

// Shared by the failure check and the rewording so both accept the same stage names, such as
// "P1_Intake 阶段不可用". The pattern is compiled once, on the first call.
const QRegularExpression& stageUnavailablePattern() {
    static const QRegularExpression pattern(
        QString::fromUtf8("(?:模型|推理|SingleAgent|P[1-9][A-Za-z_]*)" SP "*阶段不可用"));
    return pattern;
}

}  // namespace

bool looksLikeInternalTraceText(const QString& text) {
    const QString t = text::trimmed(text);
    if (t.isEmpty()) return false;
    // Only the first alternative needs a word boundary: it takes "P4_x", "P4 x" or a closing "P4".
    // The rest match anywhere and in any case, so one "confidence" or "step_id" inside a sentence
    // marks the whole text as internal. The hyphen stands last in its class to be taken literally.
    static const QRegularExpression internal(
        QStringLiteral("\\bP\\d(?:[_" KELTO_ECMA_SPACE "-]|\\z)|P1_Intake|P2|P3|Entry mode|Classify user input|"
                       "decide direct answer|full execution|light execution|clarification|Light mode|"
                       "initialize task profile|direct P3|workspace action|SchemaValidation|checkpoint|"
                       "executing\\.\\.\\.|steps done|selecting next step|task_profile|acceptance|constraints|"
                       "capability_needs|memory_requests|clarification_question|confidence|step_id|task_id|"
                       "subtask_id|executor_id|stage_id|expected_result|needs_clarification|has_step|fallback=|"
                       "params=|action=|target="),
        QRegularExpression::CaseInsensitiveOption);
    return internal.match(t).hasMatch();
}

bool isNaturalTraceText(const QString& text) {
    const QString t = text::trimmed(text);
    if (t.size() < 3) return false;
    if (looksLikeInternalTraceText(t)) return false;
    // The word boundary rejects "read config" but lets "reading the config" through.
    static const QRegularExpression toolWord(
        QStringLiteral("^(read|write|list|search|grep|run|exec|shell|cat|ls|rg)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (toolWord.match(t).hasMatch()) return false;
    // A slash counts only at the start or after a space or colon, and with four or more path
    // characters behind it: "see /etc/hosts" is rejected, "and/or" and "/tmp" are not.
    static const QRegularExpression absolutePath(QStringLiteral("(^|[" KELTO_ECMA_SPACE ":])/[A-Za-z0-9_./-]{4,}"));
    if (absolutePath.match(t).hasMatch()) return false;
    // One Chinese character is enough; otherwise two neighbouring words of at least three letters
    // are needed, so "all good" passes and "ok" does not.
    static const QRegularExpression natural(QStringLiteral("[\\x{4e00}-\\x{9fa5}]|[A-Za-z]{3,}" SP "+[A-Za-z]{3,}"));
    return natural.match(t).hasMatch();
}

bool looksLikeOperationalProgressText(const QString& text) {
    const QString t = text::trimmed(text);
    if (t.isEmpty()) return false;
    if (startsWithAny(t, {"正在", "我在", "准备", "开始", "执行", "读取", "写入", "搜索", "检查", "整理", "验证",
                          "调用", "等待", "完成 ·"})) {
        return true;
    }
    return containsAny(t, {"用户发来", "准备给出", "已经获取", "执行受阻", "回到 P1", "刷新轻量执行简报"});
}

bool looksLikeUserFacingAnswerText(const QString& text) {
    const QString t = cleanTraceText(text);
    if (t.isEmpty()) return false;
    // These checks come first because the openings and names below also occur in other texts:
    // "Kelto 执行失败" contains "Kelto" but is a failure, not an answer.
    if (looksLikeInternalTraceText(t) || looksLikeRuntimeFailureText(t) || looksLikeOperationalProgressText(t)) {
        return false;
    }
    if (startsWithAny(t, {"你好", "您好", "我是 Wendrix", "我是Wendrix", "我是 Kelto", "我是Kelto", "我可以",
                          "我来帮你", "当然", "可以的", "你的", "桌面上共有", "成都", "今天", "已为你", "根据"})) {
        return true;
    }
    return containsAny(t, {"有什么我可以帮", "随时可以帮", "Wendrix", "Kelto", "总占用空间"});
}

std::optional<QString> humanizedOperationalTraceText(const RuntimeTraceItem& item) {
    // All four texts are searched as one lowercase string, so the needles in the table must be
    // lowercase too.
    const QString probe = QStringList{cleanTraceText(item.displayTitle), cleanTraceText(item.displayDetail),
                                      cleanTraceText(item.title), cleanTraceText(item.detail)}
                              .join(QLatin1Char(' '))
                              .toLower();
    const bool done = item.status == QLatin1String("completed");
    struct Rule {
        std::initializer_list<const char*> needles;
        const char* running;
        const char* finished;
    };
    // The first matching rule wins. The empty texts of the heartbeat rule hide such a row even
    // when its other fields match a later rule.
    static const Rule rules[] = {
        {{"long task heartbeat", "模型返回进度"}, "", ""},
        {{"decide the next serial action", "finish from current evidence"},
         "正在核对现有证据并确定下一步",
         "已核对现有证据"},
        {{"generate the execution plan"}, "正在整理执行步骤", "已整理执行步骤"},
        {{"select the next atomic step"}, "正在确定下一步", "已确定下一步"},
        {{"evaluate whether to continue", "evaluating execution result"}, "正在检查本步结果", "已检查本步结果"},
        {{"all steps completed"}, "已完成当前步骤", "已完成当前步骤"},
    };
    for (const Rule& rule : rules) {
        if (containsAny(probe, rule.needles)) return QString::fromUtf8(done ? rule.finished : rule.running);
    }
    return std::nullopt;
}

QString naturalTraceText(const RuntimeTraceItem& item) {
    if (item.kind == QLatin1String("task")) return QString();
    return naturalTraceText(item, humanizedOperationalTraceText(item));
}

QString naturalTraceText(const RuntimeTraceItem& item, const std::optional<QString>& humanized) {
    if (item.kind == QLatin1String("task")) return QString();
    // Tests whether a rule applied, not whether its text is non-empty: an empty result must hide
    // the row and not fall through to the candidates.
    if (humanized) return *humanized;
    QStringList candidates{item.displayDetail, item.displayTitle};
    // The displayed detail is preferred to the displayed title, with the raw detail as a last
    // resort that workspace rows do not get.
    if (item.kind != QLatin1String("workspace")) candidates << item.detail;
    for (const QString& candidate : candidates) {
        QString cleaned = cleanTraceText(candidate);
        if (isNaturalTraceText(cleaned) && !looksLikeUserFacingAnswerText(cleaned)) return cleaned;
    }
    return QString();
}

bool looksLikeQuotaFailureText(const QString& text) {
    // Lowercased once, so the markers are written in lowercase and "ModelQuotaExceededError" still
    // matches.
    const QString t = text::trimmed(text).toLower();
    if (t.isEmpty()) return false;
    static const QRegularExpression exhausted(
        QString::fromUtf8("(?:额度|余额)" SP "*(?:不足|已?用完|已?用尽|已?耗尽)"));
    if (exhausted.match(t).hasMatch()) return true;
    if (containsAny(
            t, {"quota_exceeded", "quota exhausted", "quota insufficient", "insufficient_quota", "insufficient quota",
                "insufficient credits", "payment_required", "payment required", "modelquotaexceedederror"})) {
        return true;
    }
    // Takes 402 as a whole number only: "HTTP 402" matches, "4025" does not.
    static const QRegularExpression status402(QStringLiteral("\\b402\\b"));
    return status402.match(t).hasMatch();
}

bool looksLikeRuntimeFailureText(const QString& text) {
    const QString t = text::trimmed(text);
    if (t.isEmpty()) return false;
    if (startsWithAny(t, {"任务失败：", "Kelto 执行失败", "Kelto 调用失败", "Wendrix 执行失败", "Wendrix 调用失败"})) {
        return true;
    }
    // From here only the first line counts, so an answer that mentions an error further down is
    // not taken for a failure. Apart from the quota check, the markers are case-sensitive.
    const QString line = firstLine(t);
    if (looksLikeQuotaFailureText(line)) return true;
    if (containsAny(line,
                    {"File boundary failure", "Terminal boundary failure", "path_outside_workspace", "out-of-workspace",
                     "Structured output invalid", "结构化输出无效", "Model unavailable", "模型不可用"})) {
        return true;
    }
    if (stageUnavailablePattern().match(line).hasMatch()) return true;
    return containsAny(line, {"model_route_mismatch", "ModelRouteMismatchError", "model_capability_unsupported",
                              "ModelCapabilityUnsupportedError", "Security blocked", "security_blocked",
                              "permission_prompt_unavailable", "permission_blocked"});
}

// Searches the whole text, not just its first line, and the first matching group decides: quota
// wins over the rest, and "Terminal boundary failure: permission_blocked" gets the terminal
// message. A text without a marker comes back trimmed but otherwise unchanged.
QString userFacingRuntimeFailureText(const QString& text) {
    QString t = text::trimmed(text);
    if (looksLikeQuotaFailureText(t)) {
        return QString::fromUtf8(
            "当前 Kelto 模型调用额度不足，任务没有继续执行。请刷新额度、等待额度恢复，或切换到可用模型后重试。");
    }
    if (containsAny(t, {"File boundary failure", "path_outside_workspace", "out-of-workspace"})) {
        return QString::fromUtf8(
            "这个请求需要访问当前工作区之外的位置。你可以把工作区切到目标目录后重试，或允许我改用只读终端命令来完成查询"
            "。");
    }
    if (containsAny(t, {"Terminal boundary failure"})) {
        return QString::fromUtf8(
            "这个请求需要执行终端命令，但当前权限策略没有放行。你可以切换权限模式或补充允许执行的范围后重试。");
    }
    if (containsAny(t, {"Structured output invalid", "结构化输出无效"})) {
        return QString::fromUtf8(
            "模型这次返回的结构不稳定，我没有把它当成可靠结果继续执行。你可以直接重试，或切换模型/思考等级后再试。");
    }
    if (containsAny(t, {"model_route_mismatch", "ModelRouteMismatchError"})) {
        return QString::fromUtf8(
            "ZEMTREL 实际返回的模型与所选模型不一致。Kelto 已停止本次任务，没有把降级后的结果冒充为所选模型完成。");
    }
    if (containsAny(t, {"model_capability_unsupported", "ModelCapabilityUnsupportedError"})) {
        return QString::fromUtf8(
            "图片已经送达 ZEMTREL API，但实际路由到的模型不支持视觉输入，因此没有得到可靠的图片分析结果。");
    }
    if (containsAny(t, {"Model unavailable", "模型不可用"}) || stageUnavailablePattern().match(t).hasMatch()) {
        return QString::fromUtf8("当前模型服务暂时不可用，任务没有安全完成。请稍后重试，或切换可用模型后再试。");
    }
    if (containsAny(t, {"Security blocked", "security_blocked"})) {
        return QString::fromUtf8("这个请求被本地安全策略拦截了。请调整请求范围，或明确授权一个更安全的只读操作。");
    }
    if (containsAny(t, {"permission_prompt_unavailable", "permission_blocked"})) {
        return QString::fromUtf8(
            "这个请求需要额外权限，但当前没有获得授权。你可以补充允许范围，或让我换一种只读方式完成。");
    }
    return t;
}

QString runtimeTurnOutcome(const QString& status, const QString& text, const QString& failureCode) {
    const QString s = text::trimmed(status);
    // The order of the checks is the precedence. A completed or verified status settles the
    // outcome before the failure code or text is looked at.
    if (s == QLatin1String("completed") || s == QLatin1String("verified")) return QStringLiteral("completed");
    // Comes before the cancelled check, so a cancelled turn with a quota code is reported as
    // quota_exhausted.
    if (failureCode == QLatin1String("quota_exhausted") || failureCode == QLatin1String("quota_exceeded") ||
        failureCode == QLatin1String("insufficient_quota")) {
        return QStringLiteral("quota_exhausted");
    }
    if (s == QLatin1String("cancelled") || failureCode == QLatin1String("aborted")) return QStringLiteral("cancelled");
    if (failureCode == QLatin1String("model_stream_interrupted") ||
        failureCode == QLatin1String("interrupted_action_unverified")) {
        return QStringLiteral("interrupted");
    }
    const bool failedOrBlocked = s == QLatin1String("failed") || s == QLatin1String("blocked");
    // The text may point to quota only when the status is a failure or absent. A turn in
    // waiting_for_user whose text mentions 402 therefore stays "waiting".
    if ((failedOrBlocked || s.isEmpty()) && looksLikeQuotaFailureText(firstLine(text::trimmed(text)))) {
        return QStringLiteral("quota_exhausted");
    }
    if (s == QLatin1String("waiting_for_user")) return QStringLiteral("waiting");
    if (failedOrBlocked) return QStringLiteral("failed");
    // For an empty or unlisted status the text decides: "Model unavailable" gives "failed", while
    // plain or empty text gives "completed".
    return looksLikeRuntimeFailureText(text) ? QStringLiteral("failed") : QStringLiteral("completed");
}

#undef SP

}  // namespace kelto
