/*
 * Checks that interface texts follow one shared language setting, where the exact word English
 * gives English and the other spellings tried, the empty one among them, give Chinese. A guard
 * object sets the language for a block and puts the earlier one back at its end.
 */
#include <gtest/gtest.h>

#include "app/ui/string_table.h"

namespace kelto {
namespace {

class LanguageGuard {
public:
    // The initialiser list runs before the body, so the old language is saved before the new one
    // replaces it.
    explicit LanguageGuard(const QString& language) : m_saved(S::uiLanguage()) { S::setUiLanguage(language); }
    ~LanguageGuard() { S::setUiLanguage(m_saved); }

private:
    QString m_saved;
};

TEST(StringTable, ChineseUnlessExactlyEnglish) {
    for (const char* language : {"english", "En", "简体中文", "", "English "}) {
        LanguageGuard guard(QString::fromUtf8(language));
        EXPECT_FALSE(S::isEn()) << language;
        EXPECT_EQ(S::modeDirect(), QStringLiteral("完全权限")) << language;
        EXPECT_EQ(S::skills(), QStringLiteral("插件"));
    }
    LanguageGuard guard(QStringLiteral("English"));
    EXPECT_TRUE(S::isEn());
    EXPECT_EQ(S::modeDirect(), QStringLiteral("Full access"));
    EXPECT_EQ(S::skills(), QStringLiteral("Plugins"));
}

TEST(StringTable, TextsThatDifferBetweenLanguages) {
    {
        // The enclosing braces end this guard before the English one is made, so that one saves
        // the original language and not this one.
        LanguageGuard guard(QStringLiteral("简体中文"));
        EXPECT_EQ(S::archived(), QStringLiteral("已归档会话"));
        EXPECT_EQ(S::archivedTime(), QStringLiteral("已归档"));
        EXPECT_EQ(S::backToHome(), QStringLiteral("返回主页"));
        EXPECT_EQ(S::statusTranscribing(), QStringLiteral("正在转写语音…"));
        // The Chinese hint ends in three full stops, unlike the transcribing text above, which
        // ends in the single ellipsis character.
        EXPECT_TRUE(S::inputHint().endsWith(QStringLiteral("...")));
        EXPECT_EQ(S::noMemoryHint(), QStringLiteral("完成一次对话后，Kelto 会在这里显示会话记忆。"));
    }
    LanguageGuard guard(QStringLiteral("English"));
    EXPECT_EQ(S::archived(), QStringLiteral("Archived"));
    EXPECT_EQ(S::archivedTime(), QStringLiteral("Archived"));
    EXPECT_EQ(S::backToHome(), QStringLiteral("Back"));
    EXPECT_EQ(S::statusTranscribing(), QStringLiteral("Transcribing..."));
    EXPECT_EQ(S::inputHint(), QStringLiteral("Tell Kelto what to do, or drag in images, files, directories..."));
    EXPECT_EQ(S::justNow(), QStringLiteral("just now"));
    EXPECT_EQ(S::slogan(), QStringLiteral("Form follows thought."));
}

}  // namespace
}  // namespace kelto
