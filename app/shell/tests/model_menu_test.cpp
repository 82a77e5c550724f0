/*
 * Checks how a runtime's model catalog becomes a menu and a selection. The helpers build one
 * catalog that mixes two providers, an unknown model, an automatic entry and an unavailable one,
 * and the tests pass it to modelmenu with different current selections. They pin the order and
 * wording of the menu, the treatment of a selection the catalog lacks, and when a replacement for
 * "auto" has to be persisted.
 */
#include <gtest/gtest.h>

#include "app/shell/model_menu.h"

namespace kelto {
namespace {

// The value doubles as the id. Without a window the choice has no context size of its own, and the
// catalog's applies instead.
RuntimeModelChoice entry(const QString& value, bool available = true, std::optional<qint64> window = std::nullopt) {
    RuntimeModelChoice choice;
    choice.value = value;
    choice.id = value;
    choice.available = available;
    choice.contextWindow = window;
    return choice;
}

RuntimeInfo catalog() {
    RuntimeInfo info;
    info.catalogAvailable = true;
    info.contextWindow = 64000;
    // The two deepseek models stand apart, so a menu that merely kept this order would fail the
    // grouping check.
    info.models = {entry("auto"),     entry("deepseek-chat", true, 128000), entry("local-model"),
                   entry("qwen-max"), entry("deepseek-reasoner"),           entry("retired-x", false)};
    return info;
}

QStringList values(const QList<MenuChoice>& menu) {
    QStringList out;
    for (const MenuChoice& choice : menu) out.append(choice.value);
    return out;
}

TEST(ModelMenu, GroupsByProviderWithTheRestUnderOther) {
    const QList<MenuChoice> menu = modelmenu::fromCatalog(catalog(), "deepseek-chat");
    // "auto" and the unavailable "retired-x" are left out, and "local-model" moves behind
    // "qwen-max" although it is listed before it.
    EXPECT_EQ(values(menu), (QStringList{"deepseek-chat", "deepseek-reasoner", "qwen-max", "local-model"}));
    EXPECT_EQ(menu[0].section, "DeepSeek");
    EXPECT_EQ(menu[0].label, "Chat");
    EXPECT_EQ(menu[0].subtitle, "128k");
    // Only the first entry of a group carries the section title.
    EXPECT_EQ(menu[1].section, std::nullopt);
    EXPECT_EQ(menu[2].section, "Qwen");
    EXPECT_EQ(menu[3].section, "其他");
    EXPECT_TRUE(menu[3].enabled);

    // With no provider group in the menu there is nothing to set the rest apart from, so the title
    // is dropped.
    RuntimeInfo onlyUnknown;
    onlyUnknown.models = {entry("local-model")};
    EXPECT_EQ(modelmenu::fromCatalog(onlyUnknown, "auto")[0].section, std::nullopt);
}

TEST(ModelMenu, ARetiredSelectionComesFirstAndCannotBeChosen) {
    const QList<MenuChoice> gone = modelmenu::fromCatalog(catalog(), "kimi-k2");
    ASSERT_FALSE(gone.isEmpty());
    EXPECT_EQ(gone[0].value, "kimi-k2");
    EXPECT_EQ(gone[0].label, "K2");
    EXPECT_EQ(gone[0].subtitle, "已下线 · 请重新选择");
    EXPECT_TRUE(gone[0].muted);
    EXPECT_FALSE(gone[0].enabled);
    // Listed but unavailable counts as listed.
    EXPECT_EQ(modelmenu::fromCatalog(catalog(), "retired-x")[0].value, "deepseek-chat");

    const QList<MenuChoice> unsynced = modelmenu::unsynced("auto");
    ASSERT_EQ(unsynced.size(), 1);
    EXPECT_EQ(unsynced[0].label, "自动选择");
    EXPECT_EQ(unsynced[0].subtitle, "模型列表未同步，请稍后重试");
    EXPECT_FALSE(unsynced[0].enabled);
}

TEST(ModelMenu, AutoBecomesTheFirstAvailableModelAndIsPersisted) {
    const modelmenu::Selection fromAuto = modelmenu::select(catalog(), "auto", false);
    // No default is named, so the first available model after "auto" is taken, along with its own
    // window of 128000.
    EXPECT_EQ(fromAuto.selectedModel, "deepseek-chat");
    EXPECT_TRUE(fromAuto.modelChosen);
    EXPECT_TRUE(fromAuto.persist);
    EXPECT_EQ(fromAuto.contextWindow, 128000);

    RuntimeInfo withDefault = catalog();
    withDefault.defaultModel = "qwen-max";
    const modelmenu::Selection defaulted = modelmenu::select(withDefault, "auto", false);
    // The catalog's default wins over list order and is not persisted. "qwen-max" has no window of
    // its own, hence the catalog's 64000.
    EXPECT_EQ(defaulted.selectedModel, "qwen-max");
    EXPECT_FALSE(defaulted.persist);
    EXPECT_EQ(defaulted.contextWindow, 64000);

    const modelmenu::Selection chosen = modelmenu::select(withDefault, "deepseek-reasoner", true);
    EXPECT_EQ(chosen.selectedModel, "deepseek-reasoner");
    EXPECT_FALSE(chosen.persist);

    // Three levels of fallback: the caller's 32000 without a catalog, the catalog's 64000 for a
    // model without a window, then the model's own 128000.
    EXPECT_EQ(modelmenu::contextWindowForModel(std::nullopt, "x", 32000), 32000);
    EXPECT_EQ(modelmenu::contextWindowForModel(catalog(), "auto", 32000), 64000);
    EXPECT_EQ(modelmenu::contextWindowForModel(catalog(), "deepseek-chat", 32000), 128000);
}

}  // namespace
}  // namespace kelto
