#include <gtest/gtest.h>

#include "app/accounts/project_titles.h"

using namespace kelto;

TEST(ProjectTitles, FromPrompt) {
    const std::pair<QString, QString> cases[] = {
        {"帮我打开计算器", "打开计算器"},
        {"Open the Calculator app", "打开计算器"},
        {"用 DeepSeek 搜索一下新闻", "DeepSeek官方检索"},
        {"deepseek 的首响应太慢", "首响应体验优化"},
        {"思考的时候等待太久", "首响应体验优化"},
        {"思考一下", "思考一下"},
        {"请帮我 看看 @notes 的文档。", "帮我看看的文档"},
        {"看 https://x.test/a?b=1\u3000这个链接", "看这个链接"},
        {"请", "新任务"},
        {"！！！", "新任务"},
        {"abcdefghijklmnopq", "abcdefghijkl"},
        {"修一下 flutter 报错", "代码任务"},
        {"生成短标题", "会话标题优化"},
        {"我想\u3000\u3000 整理\t周报\n内容", "整理周报内容"},
    };
    for (const auto& [prompt, title] : cases)
        EXPECT_EQ(localProjectTitleFromPrompt(prompt), title) << prompt.toStdString();
    // Eleven letters and then an emoji: the cut keeps the pair whole by dropping it.
    EXPECT_EQ(localProjectTitleFromPrompt(QStringLiteral("abcdefghijk\U0001F600z")), "abcdefghijk");
    EXPECT_TRUE(isLegacyFallbackProjectTitle(" Task Focus "));
    EXPECT_TRUE(isLegacyFallbackProjectTitle("任务焦点"));
    EXPECT_FALSE(isLegacyFallbackProjectTitle("任务"));
}

TEST(ProjectTitles, RecoversPlaceholderTitles) {
    Json root = parseJson(std::string_view(R"({
      "deletedProjectIds": ["gone"],
      "projects": {
        "a": {"title": "任务焦点", "messages": [{"author": "assistant", "text": "hi"},
                                              {"author": "x", "text": "帮我打开计算器", "metadata": {"kind": "user"}}]},
        "b": {"title": "Task Focus ", "messages": [{"author": "assistant", "text": "only me"}]},
        "c": {"title": "task focus", "messages": [{"author": "You", "text": "。"}, {"author": "you", "text": "截图"}]},
        "gone": {"title": "任务焦点", "messages": [{"author": "user", "text": "截图"}]},
        "d": {"title": "Plan", "messages": [{"author": "user", "text": "截图"}]},
        "e": {"title": "任务焦点", "messages": [5, {"author": "你", "text": "  看截图  "}]},
        "f": 3
      }
    })"));
    EXPECT_EQ(recoverLegacyTitlesInJson(root), 2);
    const Json& p = root["projects"];
    EXPECT_EQ(p["a"]["title"], "打开计算器");
    EXPECT_EQ(p["b"]["title"], "Task Focus ");
    EXPECT_EQ(p["c"]["title"], "task focus");
    EXPECT_EQ(p["gone"]["title"], "任务焦点");
    EXPECT_EQ(p["d"]["title"], "Plan");
    EXPECT_EQ(p["e"]["title"], "截图理解");
    Json notObject = parseJson(std::string_view(R"({"projects": []})"));
    EXPECT_EQ(recoverLegacyTitlesInJson(notObject), 0);
}
