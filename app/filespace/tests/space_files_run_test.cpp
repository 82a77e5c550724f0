#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/filespace/space_store.h"
#include "app/filespace/space_sync.h"
#include "app/runtime/testing/runtime_standin.h"
#include "engine/json.h"

namespace kelto {
namespace {

// Ids and times change from run to run; the rest of the index is exact.
QByteArray normalised(const QByteArray& index, const QString& root) {
    QString text = QString::fromUtf8(index);
    text.replace(root, QStringLiteral("<root>"));
    text.replace(QRegularExpression(QStringLiteral(R"x("id":"\d+-\d+")x")), QStringLiteral(R"x("id":"<id>")x"));
    // The pattern holds a quote right after a bracket, which would end a plain raw string, hence
    // the x delimiter. An opened of null has no quoted time and stays as it is, so the golden
    // still tells opened files from unopened ones.
    text.replace(QRegularExpression(QStringLiteral(R"x("(created|modified|opened)":"[0-9T:.-]+")x")),
                 QStringLiteral(R"x("\1":"<time>")x"));
    return text.toUtf8();
}

TEST(SpaceFilesRun, TheFilesScenarioFillsTheCatalogue) {
    test::StandinFixture f;
    // Resolved once, so the watch, the events and the replacement in normalised share one spelling
    // of the folder.
    const QString root = QDir(f.records.path()).canonicalPath();
    QTemporaryDir spaceDir;
    const QString space = spaceDir.path() + "/file-space";
    SpaceStore store(space);
    ManualClock settle;
    SpaceSync sync(&store, {}, &settle);
    test::await(store.load());

    const QString conversation = QStringLiteral("conv-1");
    const int token = test::await(sync.watchProject(conversation, root));
    // The run writes after 500 ms; the watch's first walk is done long before,
    // but a loaded machine need not be trusted with that.
    ASSERT_TRUE(test::spinUntil([&] { return sync.watchedFolders(conversation) >= 1; }));
    RuntimeRunInputs in = f.inputs(QStringLiteral("scenario:replay:files"), conversation);
    Json finalResult;
    in.onEvent = [&](Json event) -> QCoro::Task<void> {
        // Keeps the result for acceptResult below, which gets it after run has returned.
        if (event.value("type", "") == "result" && event["result"].is_object()) finalResult = event["result"];
        auto accepting = sync.acceptEvent(event, root, conversation);
        co_await accepting;
    };
    const QString answer = test::await(f.controller->run(std::move(in)));
    EXPECT_EQ(answer, QString::fromUtf8("文件已整理好。"));
    test::await(sync.acceptResult(finalResult, root, conversation));

    // The watch saw report, notes, plan, summary and the deck; nothing of
    // node_modules or the script. Each settles once, 200 ms after its last change.
    ASSERT_TRUE(test::spinUntil([&] { return sync.pendingRecords() == 5; }))
        << sync.pendingRecords() << " " << store.items().size() << " " << qPrintable(store.syncError().value_or("-"));
    // Real time passes here with the manual clock still, so a late sixth change would show up in
    // the count.
    test::spinFor(100);
    EXPECT_EQ(sync.pendingRecords(), 5);
    settle.advance(SpaceSync::kDebounceMs);
    // Both conditions are needed: the events may already have put files in the catalogue, so the
    // size can reach 5 while other records are still waiting.
    ASSERT_TRUE(test::spinUntil([&] { return store.items().size() == 5 && sync.pendingRecords() == 0; }))
        << store.items().size() << " " << sync.pendingRecords() << " " << settle.pendingTimers();
    test::await(sync.stopWatching(conversation, token));
    // Created after the watch has stopped and outside any project, so it has no uses and its line
    // below ends in a space.
    test::await(store.create(QString::fromUtf8("想法.md"), QStringLiteral("x")));

    QStringList seen;
    for (const SpaceItem& item : store.items()) seen << item.name + " " + item.source + " " + item.uses.join(",");
    EXPECT_EQ(seen, (QStringList{
                        "report.md 创建或修改过 创建或修改过,项目文件更新",
                        "notes.txt 读取过 读取过,项目文件更新",
                        "plan.md 创建或修改过 创建或修改过,项目文件更新",
                        "summary.pdf 生成的成果 生成的成果,项目文件更新",
                        "review.docx 项目文件更新 项目文件更新",
                        "想法.md 本地创建 ",
                    }));
    // Stops before the sixth item, which belongs to no project.
    for (qsizetype i = 0; i < 5; ++i) EXPECT_EQ(store.items()[i].projectIds, QStringList{conversation});

    const QByteArray index = test::readFile(space + "/index.json");
    const QByteArray golden = test::readFile(test::sourceDir() + "/app/filespace/tests/data/files-index.json");
    EXPECT_EQ(normalised(index, root).toStdString(), golden.trimmed().toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(space + "/index.json").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFile::exists(space + "/index.json.next"));
}

}  // namespace
}  // namespace kelto
