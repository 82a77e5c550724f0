/*
 * Pins down how a SpaceItem is written to JSON, read back, copied and sorted into a category.
 * Writing is strict about key order and spacing, since the index is compared byte by byte
 * elsewhere, while reading forgives wrong types in optional fields. The tests work on values in
 * memory and need no store.
 */
#include <gtest/gtest.h>

#include "app/filespace/space_item.h"
#include "engine/failure.h"
#include "engine/json.h"

using namespace kelto;

TEST(SpaceItem, WritesItsKeysInOrderAndLinkedPathOnlyWhenSet) {
    SpaceItem item;
    item.id = "1-2";
    item.name = "a.md";
    item.source = "本地创建";
    item.created = *DateTime::parse("2026-03-01T09:15:02.513");
    item.modified = item.created;
    EXPECT_EQ(dumpJsonString(item.toJson()),
              R"({"id":"1-2","name":"a.md","source":"本地创建","created":"2026-03-01T09:15:02.513",)"
              R"("modified":"2026-03-01T09:15:02.513","favorite":false,"opened":null,"trashPath":null,)"
              R"("uses":[],"projectIds":[]})");
    // Unlike opened and trashPath, which are written as null when unset, linkedPath leaves no key
    // behind, and when set it stands between trashPath and uses.
    item.linkedPath = "/p/a.md";
    item.opened = item.created;
    EXPECT_EQ(dumpJsonString(item.toJson()),
              R"({"id":"1-2","name":"a.md","source":"本地创建","created":"2026-03-01T09:15:02.513",)"
              R"("modified":"2026-03-01T09:15:02.513","favorite":false,"opened":"2026-03-01T09:15:02.513",)"
              R"("trashPath":null,"linkedPath":"/p/a.md","uses":[],"projectIds":[]})");
    EXPECT_EQ(SpaceItem::fromJson(item.toJson()), item);
}

TEST(SpaceItem, ReadsOptionalFieldsLeniently) {
    // A field of the wrong type reads as if it were unset: the string "true" is not a true
    // favorite, the number 7 is no path, and of the uses just the string survives. A modified with
    // a date and no time is accepted.
    const SpaceItem item = SpaceItem::fromJson(parseJson(QByteArray(
        R"({"id":"x","name":"n.txt","source":"读取过","created":"2026-01-02T03:04:05.000","modified":"2026-01-02",)"
        R"("favorite":"true","opened":"not a date","trashPath":7,"uses":[1,null,"a"],"projectIds":{"p":1}})")));
    EXPECT_FALSE(item.favorite);
    EXPECT_FALSE(item.opened.has_value());
    EXPECT_FALSE(item.trashPath.has_value());
    EXPECT_EQ(item.uses, QStringList{"a"});
    EXPECT_TRUE(item.projectIds.isEmpty());
    // The leniency ends at created: a text that is no date fails the whole item, where the same in
    // opened is dropped.
    EXPECT_THROW(SpaceItem::fromJson(parseJson(QByteArray(R"({"created":"x","modified":"2026-01-02"})"))), FormatError);
}

TEST(SpaceItem, CopyKeepsWhatIsNotGivenAndRestoreClearsTheTrash) {
    SpaceItem item;
    item.name = "a.md";
    item.trashPath = "t/a.md";
    const SpaceItem renamed = item.copy({.favorite = true, .name = QString("b.md")});
    EXPECT_EQ(renamed.name, "b.md");
    EXPECT_TRUE(renamed.favorite);
    EXPECT_EQ(renamed.trashPath, item.trashPath);
    // Leaving trashPath out of a copy means keeping it, so clearing it takes a flag of its own.
    EXPECT_FALSE(item.copy({.restore = true}).trashPath.has_value());
}

TEST(SpaceItem, CategoryFollowsTheLowerCasedExtension) {
    // The part after the dot decides, whatever its case, and a name without a dot falls to the
    // last category.
    const std::pair<const char*, const char*> cases[] = {
        {"a.MD", "文档"},   {"b.docx", "文档"}, {"c.key", "演示"}, {"d.Numbers", "表格"},
        {"e.heic", "图片"}, {"f.url", "网页"},  {"g.zip", "其他"}, {"README", "其他"},
    };
    for (const auto& [name, category] : cases) EXPECT_EQ(spaceCategory(name), QString::fromUtf8(category)) << name;
}
