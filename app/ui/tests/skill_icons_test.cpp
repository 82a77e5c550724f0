/*
 * Checks how skills and glyphs get their icons, optical adjustments and labels. A skill's icon is
 * looked up by its normalised key, then by its display name; for local skills the type and words
 * in the tags or display name follow, and a general icon comes last. Converting a local record to
 * a SkillItem combines this lookup with a type label in the current UI language. That language is
 * global state, so the test that changes it restores it.
 */
#include "app/ui/kelto_glyph.h"
#include "app/ui/kelto_icon_optics.h"
#include "app/ui/skill_item.h"
#include "app/ui/string_table.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

// Must be created before the language is changed, since it saves the value at construction. The
// destructor also runs when a failed ASSERT leaves the test early.
struct LanguageGuard {
    QString saved = S::uiLanguage();
    ~LanguageGuard() { S::setUiLanguage(saved); }
};

TEST(KeltoIconOptics, TableAndNeutral) {
    EXPECT_EQ(KeltoIconOptics::table().size(), 16);
    EXPECT_EQ(KeltoIconOptics::of(IconGlyph::lucide(0xE2A5)), (KeltoOptic{1.06, 0.05, -0.05}));
    EXPECT_EQ(KeltoIconOptics::of(IconGlyph::lucide(0xE0A1)), (KeltoOptic{1.0, 0, -0.024}));
    // A glyph without an adjustment of its own gets the default-built, neutral value.
    EXPECT_EQ(KeltoIconOptics::of(IconGlyph::lucide(0xE29C)), KeltoOptic{});
    // Compared by value, family included.
    EXPECT_EQ(KeltoIconOptics::of(IconGlyph{0xE2A5, QStringLiteral("Other")}), KeltoOptic{});
    EXPECT_EQ(iconOf(KeltoGlyph::close).codePoint, 0xE1B2u);
    EXPECT_EQ(iconOf(KeltoGlyph::search).codePoint, 0xE151u);
}

TEST(SkillIcons, KnownIconsByKeyThenName) {
    struct Case {
        const char* id;
        const char* name;
        char32_t want;  // 0: none
    };
    // Keys are trimmed, lower-cased and have underscores turned into hyphens: "  Kelto_Research "
    // becomes "kelto-research". Names are trimmed too, and count only when the key is unknown.
    const Case cases[] = {
        {"  Kelto_Research ", "", 0xE5C5},
        {"WEB_RESEARCH", "", 0xE5C5},
        {"wendrix-modern-ppt", "", 0xE4AE},
        {"unknown", "  数据分析  ", 0xE60C},
        {"unknown", " Kelto Design", 0xE1DD},
        {"git", "数据分析", 0xE0E2},  // the key wins
        {"kelto research", "", 0},    // spaces are not hyphens
        {"", "", 0},
    };
    for (const Case& test : cases) {
        const auto got = knownKeltoSkillIcon(QString::fromUtf8(test.id), QString::fromUtf8(test.name));
        if (test.want == 0) {
            EXPECT_FALSE(got.has_value()) << test.id;
        } else {
            // ASSERT, not EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value()) << test.id;
            EXPECT_EQ(got->codePoint, test.want) << test.id;
        }
    }
    // The variant that always returns an icon falls back to the general one here.
    EXPECT_EQ(keltoSkillIcon(QStringLiteral("nothing")).codePoint, 0xE29Cu);
}

TEST(SkillIcons, LocalSkillRules) {
    struct Case {
        QStringList tags;
        const char* display;
        const char* type;
        const char* name;
        char32_t want;
    };
    // The order shows in pairs. Type "DATA" beats the github tag, while "other" has no icon and
    // lets "pdf tool" decide. In the devops row the known key beats the display name, the type and
    // the tag; with the unknown key "mine" the same display name gives its own icon, still ahead
    // of the type.
    const Case cases[] = {
        {{QStringLiteral("github")}, "x", "DATA", "mine", 0xE2A5},
        {{QStringLiteral("pdf tool")}, "x", "other", "mine", 0xE0CC},
        {{}, "Chrome helper", "", "mine", 0xE0E8},
        {{QStringLiteral("Figma")}, "", "", "mine", 0xE131},
        {{QStringLiteral("GitHub")}, "", "", "mine", 0xE093},
        {{QStringLiteral("mcp")}, "", "", "mine", 0xE125},
        {{}, "plain", "", "mine", 0xE29C},
        {{QStringLiteral("pdf")}, "项目检查", "data", "devops", 0xE286},  // known first
        {{}, "项目检查", "data", "mine", 0xE219},                         // known by name
        {{}, "", "Development", "", 0xE093},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(iconForLocalSkill(test.tags, QString::fromUtf8(test.display), QString::fromUtf8(test.type),
                                    QString::fromUtf8(test.name))
                      .codePoint,
                  test.want)
            << test.display << "/" << test.type;
    }
}

TEST(SkillIcons, TypeLabelsAndItemFromRecord) {
    LanguageGuard guard;
    S::setUiLanguage(QStringLiteral("简体中文"));
    EXPECT_EQ(skillTypeLabel(QStringLiteral("RESEARCH")), QStringLiteral("研究"));
    EXPECT_EQ(skillTypeLabel(QString()), QStringLiteral("通用"));
    LocalSkillRecord record{QStringLiteral("kelto-research"),
                            QStringLiteral("资料"),
                            QStringLiteral("desc"),
                            {QStringLiteral("a")},
                            QStringLiteral("data"),
                            QStringLiteral("/s/SKILL.md"),
                            QStringLiteral("me"),
                            QStringLiteral("local")};
    const SkillItem item = skillItemFromLocalRecord(record);
    EXPECT_EQ(item.name, QStringLiteral("资料"));
    EXPECT_EQ(item.command, QStringLiteral("kelto-research"));
    // The known key decides the icon although the record's type is data; the type still sets the
    // label.
    EXPECT_EQ(item.icon.codePoint, 0xE5C5u);
    EXPECT_EQ(item.typeLabel, QStringLiteral("数据"));
    EXPECT_EQ(item.path, QStringLiteral("/s/SKILL.md"));
    EXPECT_EQ(item.origin, QStringLiteral("local"));
    EXPECT_TRUE(item.installed);

    S::setUiLanguage(QStringLiteral("English"));
    // The same call now gives English text, so labels follow the language at the time of the call.
    // An empty type reads as the general one in both languages.
    EXPECT_EQ(skillTypeLabel(QStringLiteral("RESEARCH")), QStringLiteral("Research"));
    EXPECT_EQ(skillTypeLabel(QString()), QStringLiteral("General"));
}

}  // namespace
}  // namespace kelto
