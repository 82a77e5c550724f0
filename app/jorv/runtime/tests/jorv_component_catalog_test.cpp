/*
 * Pins the component catalog's order, sizes and sample entries, then checks that the system group
 * agrees with its binding and surface tables. The group order matters because both tests reach the
 * system group by its position.
 */
#include <gtest/gtest.h>

#include "app/jorv/runtime/jorv_component_catalog.h"
#include "app/jorv/runtime/jorv_document.h"

using namespace kelto;

TEST(JorvComponentCatalog, NineGroupsOfNinetyFiveKinds) {
    const auto& groups = jorvComponentGroups();
    QStringList names;
    for (const auto& g : groups) names << g.name;
    EXPECT_EQ(names, QStringList({"content", "layout", "navigation", "actions", "input", "data", "presentation",
                                  "system", "status"}));
    const auto& labels = jorvComponentLabels();
    EXPECT_EQ(labels.size(), 95);
    // Index 7 is "system" in the name order checked above.
    EXPECT_EQ(groups[7].kinds.size(), 37u);
    EXPECT_EQ(labels.kinds().first(), "heading");
    EXPECT_EQ(labels.kinds().last(), "unavailable");
    // Zero-based, so 53 kinds come before this one.
    EXPECT_EQ(labels.kinds().indexOf("runtimeStatus"), 53);
    EXPECT_EQ(labels.label("notice"), QString("提示"));
    EXPECT_EQ(labels.label("errorDetails"), QString("错误详情"));
    // Lookup is case-sensitive, and an unknown kind gives no value instead of an empty label.
    EXPECT_EQ(labels.label("Notice"), std::nullopt);

    // Every container and field kind of the document format is a catalog kind.
    for (const auto& k : jorvContainerKinds() + jorvFieldKinds()) EXPECT_TRUE(labels.contains(k)) << k.toStdString();
}

TEST(JorvComponentCatalog, SystemKindsHaveBindingsAndTwelveHaveSurfaces) {
    const auto& bindings = jorvSystemBindings();
    EXPECT_EQ(bindings.size(), 37);
    // With the equal size of 37, this also rules out bindings for kinds outside the group, as long
    // as its kinds are distinct.
    for (const auto& k : jorvComponentGroups()[7].kinds) EXPECT_TRUE(bindings.contains(k.kind));
    EXPECT_EQ(bindings.value("draftRecovery"), "data.draft.load");
    EXPECT_EQ(bindings.value("memorySource"), "memory.evidence");
    const auto& surfaces = jorvSystemSurfaces();
    EXPECT_EQ(surfaces.size(), 12);
    EXPECT_EQ(surfaces.value("exportPanel"), "export");
    EXPECT_EQ(surfaces.value("backupPanel"), "backup");
    EXPECT_FALSE(surfaces.contains("assetList"));
}
