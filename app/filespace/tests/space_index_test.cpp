/*
 * Checks the index reader against a plain reader that parses the whole text into a JSON tree.
 * readWrittenForm takes text in exactly the layout the store writes and also hands back the bytes
 * of the items; read takes any text and must give the same items or the same failure as the tree.
 * The helpers build sample items, write them as an index and turn either reader's outcome into one
 * comparable string.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/filespace/space_index.h"
#include "app/filespace/space_item.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// How the index was read before the written form had a reader of its own.
QList<SpaceItem> readAsTree(const QByteArray& text) {
    const Json index = parseJson(text);
    // A missing items leaves list null and reads as an empty catalogue, while items of another
    // type fails. A top level that is no object fails as well, even an array holding a valid
    // index.
    const Json* list = jsonread::member(index, "items");
    if (!index.is_object() || (list && !list->is_array())) throw FormatError(QStringLiteral("文件空间索引格式无效"));
    QList<SpaceItem> items;
    if (list) {
        for (const Json& entry : *list) items << SpaceItem::fromJson(entry);
    }
    return items;
}

// The items, or the failure's kind and text.
QString outcomeOf(const std::function<QList<SpaceItem>()>& read) {
    try {
        QStringList lines;
        for (const SpaceItem& item : read()) lines << dumpJsonString(item.toJson());
        return lines.join('\n');
    } catch (const JsonFormatError& e) {
        // The kind goes in front of the message, so two readers failing with the same words but
        // different types still compare unequal. An exception of any other type escapes and fails
        // the test.
        return "JsonFormatError " + e.message();
    } catch (const FormatError& e) {
        return "FormatError " + e.message();
    }
}

// The remainders of n spread the optional fields over a run of items, and trashPath and linkedPath
// never meet in one item. For n = 1 the item is created 1.000123 s after the base time, modified
// and opened 2 s after it, and has a trashPath. For n = 2 it is a favorite with a linkedPath,
// modified and opened 4 s after the base.
SpaceItem sample(int n) {
    SpaceItem item;
    item.id = QString("17000000000000%1-%2").arg(n).arg(n * 7);
    item.name = QString("报告 %1.md").arg(n);
    item.source = "读取过";
    item.created = DateTime::fromEpochMicros(1'700'000'000'000'000 + qint64{n} * 1'000'123);
    item.modified = DateTime::fromEpochMicros(1'700'000'000'000'000 + qint64{n} * 2'000'000);
    item.favorite = n % 2 == 0;
    if (n % 3 != 0) item.opened = item.modified;
    if (n % 4 == 1) item.trashPath = QString(".kelto/project/trash/x/%1.md").arg(n);
    if (n % 4 == 2) item.linkedPath = QString("/home/u/项目/报告 %1.md").arg(n);
    item.uses = n % 5 == 0 ? QStringList() : QStringList{"读取过", "项目文件更新"};
    item.projectIds = {QString("p%1").arg(n)};
    return item;
}

// The order of the two keys counts: an index with items before version is refused by
// readWrittenForm in the cases further down.
QByteArray written(const QList<SpaceItem>& items) {
    Json list = Json::array();
    for (const SpaceItem& item : items) list.push_back(item.toJson());
    Json index = Json::object();
    index["version"] = 2;
    index["items"] = std::move(list);
    return dumpJsonBytes(index);
}

}  // namespace

TEST(SpaceIndex, TheWrittenFormReadsWithoutATreeAndKeepsEachItemsText) {
    test::ScopedEnv env;
    // Dates are written in local time without an offset, so the literals replaced below hold in
    // one zone alone. At UTC+8 the base second 1,700,000,000 is 2023-11-15 06:13:20, which makes
    // sample(1) created at 06:13:21.000123.
    env.set("TZ", "Asia/Shanghai");
    ::tzset();
    QList<SpaceItem> items;
    for (int n = 0; n < 12; ++n) items << sample(n);
    for (const QList<SpaceItem>& list : {QList<SpaceItem>(), items}) {
        const QByteArray text = written(list);
        const std::optional<spaceindex::Index> index = spaceindex::readWrittenForm(text);
        ASSERT_TRUE(index) << text.constData();
        EXPECT_EQ(index->items, list);
        ASSERT_EQ(index->texts.size(), size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            // The kept bytes must equal a fresh dump of the item, since they stand in for it when
            // an index is written.
            EXPECT_EQ(index->texts[size_t(i)], dumpJsonBytes(list[i].toJson()));
        }
    }
    // A date that reads but is written otherwise, or not at all, keeps no text.
    QByteArray text = written({sample(1), sample(2)});
    // Nine fraction digits name the same moment as six, but a new dump would write six, so keeping
    // this text would make the two differ.
    text.replace("\"created\":\"2023-11-15T06:13:21.000123\"", "\"created\":\"2023-11-15T06:13:21.000123000\"");
    // Hits sample(2), whose opened time is 4 s after the base. The word is no date, so the item
    // reads as not opened and would be written with null.
    text.replace("\"opened\":\"2023-11-15T06:13:24.000\"", "\"opened\":\"soon\"");
    const std::optional<spaceindex::Index> index = spaceindex::readWrittenForm(text);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->items, readAsTree(text));
    EXPECT_TRUE(index->texts[0].isEmpty());
    EXPECT_TRUE(index->texts[1].isEmpty());
    // The zone has to be read again once TZ is gone, or later tests in this process would go on in
    // Shanghai time.
    env.unset("TZ");
    ::tzset();
}

// Whatever the text, the index reads as the tree reader read it, errors
// included; only texts in the written form skip the tree.
TEST(SpaceIndex, AnyOtherTextReadsAsTheTreeReaderReadsIt) {
    const QByteArray item = dumpJsonBytes(sample(2).toJson());
    // Valid JSON whose dates do not parse. In the case that also has broken syntax after the item,
    // the tree reader fails on the syntax first, so read must report that and not the date.
    const QByteArray bad = R"({"id":"1","name":"a","created":"x","modified":"x"})";
    const std::pair<QByteArray, bool> cases[] = {
        {R"({"version":2,"items":[)" + item + "]}", true},
        {R"({"version":2,"items":[]})", true},
        {R"({"version":2,"items":[)" + item + "]}\n", false},
        {R"({ "version":2,"items":[)" + item + "]}", false},
        {R"({"items":[)" + item + R"(],"version":2})", false},
        {R"({"version":02,"items":[]})", false},
        {R"({"version":1e400,"items":[]})", false},
        {R"({"version":2,"items":[)" + item + R"(],"items":[]})", false},
        {R"({"version":2,"items":5})", false},
        {R"({"version":2})", false},
        {R"([{"items":[]}])", false},
        {R"("text")", false},
        {"", false},
        {R"({"version":2,"items":[)" + bad + "]}", false},
        {R"({"version":2,"items":[)" + bad + "], x}", false},
        {R"({"version":2,"items":[5]})", false},
        {R"({"version":2,"items":[{"id":"a\"b","name":"x","source":"s","created":"2026-01-01T00:00:00.000",)"
         R"("modified":"2026-01-01T00:00:00.000","favorite":false,"opened":null,"trashPath":null,"uses":[],)"
         R"("projectIds":[]}]})",
         false},
        {R"({"version":2,"items":[{"id":"a","name":"x","source":"s","created":"2026-01-01T00:00:00.000",)"
         R"("modified":"2026-01-01T00:00:00.000","favorite":"true","opened":"x","trashPath":7,"uses":[1,null,"a"],)"
         R"("projectIds":[]}]})",
         false},
        {R"({"version":2,"items":[{"id":"a","name":"x","source":"s","created":"2026-01-01T00:00:00.000",)"
         R"("modified":"2026-01-01T00:00:00.000","favorite":true,"opened":"x","trashPath":null,"uses":["a"],)"
         R"("projectIds":["p"],"extra":1}]})",
         false},
        {QByteArray("{\"version\":2,\"items\":[{\"id\":\"\xff\",\"name\":\"x\"}]}"), false},
        {R"({"version":2,"items":[{"id":"a	b","name":"x"}]})", false},
        {QByteArray(300, '[') + QByteArray(300, ']'), false},
    };
    for (const auto& testCase : cases) {
        const QByteArray& text = testCase.first;
        // The flag says whether the text is in the written form. A refusal is an empty optional
        // and no exception, even for broken UTF-8 or 300 nested arrays; raising the error is left
        // to read.
        EXPECT_EQ(spaceindex::readWrittenForm(text).has_value(), testCase.second) << text.constData();
        EXPECT_EQ(outcomeOf([&] { return spaceindex::read(text).items; }), outcomeOf([&] { return readAsTree(text); }))
            << text.constData();
    }
}
