/*
 * Pins the figures and texts shown for context and token use: the progress of a state, the
 * rounding of labels, and counts read from loosely shaped JSON. Many JSON cases have missing keys,
 * numbers held in strings or values of the wrong type, and expect a fallback or zero rather than
 * an error. The label texts are expected in Chinese, so the first test sets that language again
 * after trying English.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/runtime_ui_state.h"
#include "app/ui/string_table.h"
#include "app/ui/usage_figures.h"
#include "engine/json.h"

namespace kelto {
namespace {

Json j(const char* text) { return parseJson(std::string_view(text)); }

TEST(RuntimeUiState, DefaultsAndContextProgress) {
    const auto state = RuntimeUiState::initial(QStringLiteral("/home/u/workspace"));
    EXPECT_EQ(state.taskSummary, QStringLiteral("待命"));
    EXPECT_EQ(state.contextWindowTokens, 32000);
    EXPECT_EQ(state.workspaceRoot, QStringLiteral("/home/u/workspace"));
    RuntimeUiState::Changes over;
    // 48000 of 32000 tokens would be 1.5; progress is capped at 1.
    over.contextEstimatedTokens = 48000;
    EXPECT_EQ(state.copyWith(over).contextProgress(), 1.0);
    RuntimeUiState::Changes nan;
    nan.contextProgress = std::nan("");
    EXPECT_EQ(state.copyWith(nan).contextProgress(), 0.0);
    RuntimeUiState::Changes stored;
    // A progress set outright is used instead of one worked out from the token counts. Fields left
    // unset in the changes, such as the route, keep their old value.
    stored.contextProgress = 0.25;
    stored.status = QStringLiteral("running");
    const auto changed = state.copyWith(stored);
    EXPECT_EQ(changed.contextProgress(), 0.25);
    EXPECT_EQ(changed.status, QStringLiteral("running"));
    EXPECT_EQ(changed.route, QStringLiteral("idle"));
    S::setUiLanguage(QStringLiteral("English"));
    EXPECT_EQ(RuntimeUiState::initial(QString()).taskSummary, QStringLiteral("Idle"));
    S::setUiLanguage(QStringLiteral("简体中文"));
}

TEST(UsageFigures, MeterTexts) {
    // Small but non-zero use must not read as 0%, so 0.4% becomes "<1%". At the other end 99.5%
    // rounds up to 100%.
    EXPECT_EQ(contextPercentLabel(0.004), QStringLiteral("<1%"));
    EXPECT_EQ(contextPercentLabel(0.995), QStringLiteral("100%"));
    EXPECT_EQ(contextPercentLabel(0.0), QStringLiteral("0%"));
    EXPECT_EQ(contextPercentLabel(std::nan("")), QStringLiteral("0%"));
    EXPECT_EQ(contextPercentLabel(3.0), QStringLiteral("100%"));
    EXPECT_EQ(formatTokenWindow(128000), QStringLiteral("128k"));
    EXPECT_EQ(formatTokenWindow(1500000), QStringLiteral("1.5M"));
    EXPECT_EQ(formatTokenWindow(2000000), QStringLiteral("2M"));
    EXPECT_EQ(formatTokenWindow(999), QStringLiteral("999"));
    EXPECT_EQ(formatTokenCount(9500), QStringLiteral("9.5k tok"));
    EXPECT_EQ(formatTokenCount(12000), QStringLiteral("12k tok"));
    // A count keeps its decimal in millions, "2.0M", where a window of the same size drops it and
    // reads "2M".
    EXPECT_EQ(formatTokenCount(2000000), QStringLiteral("2.0M tok"));
    EXPECT_EQ(formatTokenCount(12), QStringLiteral("12 tok"));
    // 12345 / 128000 is about 0.096, which rounds to 10%. With no usage source, as in the next
    // case, the prefix and the token count are left out and only window and percentage remain.
    EXPECT_EQ(contextUsageText(12345, ContextUsageSource::providerUsage, 128000, 12345.0 / 128000),
              QStringLiteral("最近请求 context 128k · 10% · 12k tok"));
    EXPECT_EQ(contextUsageText(0, ContextUsageSource::none, 32000, 0.5), QStringLiteral("context 32k · 50%"));
    EXPECT_EQ(contextUsageText(0, ContextUsageSource::memorySummary, 32000, 0.0), QStringLiteral("尚无上下文用量"));
}

TEST(UsageFigures, UsageMaps) {
    // A value above 1 is read as a percentage and one such as 0.45 as a fraction, so both give
    // 0.45. A numeric string counts as a number.
    EXPECT_DOUBLE_EQ(percentFromUsageMap(j(R"({"percent":"45"})"), 0, 100), 0.45);
    EXPECT_DOUBLE_EQ(percentFromUsageMap(j(R"({"percent":0.45})"), 0, 0), 0.45);
    EXPECT_DOUBLE_EQ(percentFromUsageMap(j(R"({"percent":"x"})"), 0, 0), 0.0);
    // Without a percent entry the two counts decide: 30 / 20 = 1.5, capped at 1.
    EXPECT_DOUBLE_EQ(percentFromUsageMap(j(R"({})"), 30, 20), 1.0);
    EXPECT_DOUBLE_EQ(percentFromUsageMap(j(R"({"percent":250})"), 0, 0), 1.0);
    const QStringList keys = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The keys are tried in order and the first usable number wins: "x" is passed over, 12.9 is
    // cut to 12, and "c" is not used.
    EXPECT_EQ(tokenCountFromUsageMap(j(R"({"a":"x","b":12.9,"c":3})"), keys), 12);
    EXPECT_EQ(tokenCountFromUsageMap(j(R"({"a":null,"c":"77"})"), keys), 77);
    EXPECT_EQ(tokenCountFromUsageMap(j(R"({})"), keys), 0);
}

TEST(UsageFigures, InvocationFigures) {
    // The two differ by one level of nesting: a count below three objects is still found, while
    // one below four gives 0.
    const Json deep3 = j(R"({"usage":{"raw":{"metadata":{"prompt_tokens":5}}}})");
    const Json deep4 = j(R"({"usage":{"raw":{"metadata":{"usage":{"prompt_tokens":5}}}}})");
    EXPECT_EQ(invocationTokenValue(deep3, kPromptTokenKeys), 5);
    EXPECT_EQ(invocationTokenValue(deep4, kPromptTokenKeys), 0);
    const Json invocations = j(R"([{"prompt_tokens":100,"completion_tokens":20,"model":"m1"},7,
        {"usage":{"input_tokens":"300"},"total_tokens":0,"output_tokens":1,"model":"  "},
        {"total_tokens":50,"prompt_tokens":40}])");
    // The prompt counts are 100, 300 and 40; the 300 is a string one level down. The bare 7 is no
    // object and adds nothing.
    EXPECT_EQ(peakPromptTokensFromInvocations(invocations), 300);
    // A total of 0 counts as missing, so the second entry adds up its parts, 300 + 1. The third
    // has a real total, so its 50 is taken as it stands.
    EXPECT_EQ(totalTurnTokensFromInvocations(invocations), 120 + 301 + 50);
    // The last entry names no model and the one before it only blanks, so the search ends at the
    // first.
    EXPECT_EQ(lastModelFromInvocations(invocations), QStringLiteral("m1"));
    EXPECT_FALSE(lastModelFromInvocations(Json::array()).has_value());
    EXPECT_EQ(totalTurnTokensFromResult(
                  j(R"({"raw":{"model_invocations":[{"total_tokens":9}]},"model_invocations":[{"total_tokens":1}]})")),
              9);
    EXPECT_EQ(totalTurnTokensFromResult(j(R"({"raw":{"usage":{"prompt_tokens":3,"completion_tokens":4}}})")), 7);
    // Here the outer usage wins over the one under raw, whereas for model_invocations above the
    // list under raw wins over the outer one.
    EXPECT_EQ(totalTurnTokensFromResult(j(R"({"usage":{"total_tokens":11},"raw":{"usage":{"total_tokens":3}}})")), 11);
    EXPECT_EQ(totalTurnTokensFromResult(j(R"({"raw":"x"})")), 0);
}

TEST(UsageFigures, RealtimeEstimate) {
    ChatMessage m;
    m.text = QStringLiteral("😀😀");
    EXPECT_EQ(estimateRealtimeMessageTokens({m}, {}, QString()), 1);
    ChatMessage thinking;
    thinking.kind = ChatMessageKind::thinking;
    thinking.text = QString(400, QLatin1Char('x'));
    m.attachments.append(AttachmentItem{QStringLiteral("/a"), {}, {}, {}, {}});
    // The 160 is 80 for each of two attachments, one on the message and one passed separately. The
    // 400 characters of the thinking message add nothing to the expected sum.
    EXPECT_EQ(estimateRealtimeMessageTokens({m, thinking}, {AttachmentItem{}}, QStringLiteral("abcdef")), 2 + 160);
}

}  // namespace
}  // namespace kelto
