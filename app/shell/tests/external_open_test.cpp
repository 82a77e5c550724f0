/*
 * Checks how web addresses and local paths are handed to the desktop. A recording launcher and a
 * scripted file manager are installed as the current ones before each test, so no real program
 * starts, and the tests read back what would have been started or shown.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUrl>

#include "app/shell/external_open.h"
#include "engine/process_launcher.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Reports success for each start, so the code under test goes on as if the program were running.
class RecordingLauncher : public ProcessLauncher {
public:
    std::vector<QStringList> started;
    bool startDetached(const QString& program, const QStringList& arguments) override {
        // The program comes first and its arguments after it, so index 1 is the address or path
        // handed over.
        started.push_back(QStringList{program} + arguments);
        return true;
    }
};

class FakeReveal : public FileManagerReveal {
public:
    // Set to false to play a file manager that cannot show the item, which leads to the folder
    // fallback.
    bool answer = true;
    QStringList asked;
    QCoro::Task<bool> showItem(QString uri) override {
        asked << uri;
        co_return answer;
    }
};

struct Fixture : ::testing::Test {
    RecordingLauncher launcher;
    FakeReveal reveal;
    void SetUp() override {
        ProcessLauncher::setCurrent(&launcher);
        FileManagerReveal::setCurrent(&reveal);
    }
    // The fakes are members of the fixture, so they must be uninstalled before it is destroyed or
    // the current pointers would dangle.
    void TearDown() override {
        ProcessLauncher::setCurrent(nullptr);
        FileManagerReveal::setCurrent(nullptr);
    }
};

using ExternalOpen = Fixture;

}  // namespace

TEST_F(ExternalOpen, OpensOnlyWebAndMailAddresses) {
    // The scheme is matched regardless of case and the address is passed on exactly as written. A
    // file address is refused here, although openLocalPath gives the same opener one.
    const std::pair<const char*, bool> cases[] = {
        {"https://kelto.example/a?b=1", true}, {"HTTP://kelto.example", true},
        {"mailto:hi@kelto.example", true},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},        {"/usr/bin/xterm", false},
        {"smb://host/share", false},           {"", false},
    };
    for (const auto& [url, opened] : cases) {
        launcher.started.clear();
        test::await(openExternalUrl(url));
        if (opened) {
            ASSERT_EQ(launcher.started.size(), 1u) << url;
            EXPECT_EQ(launcher.started[0], (QStringList{"xdg-open", url}));
        } else {
            EXPECT_TRUE(launcher.started.empty()) << url;
        }
    }
}

TEST_F(ExternalOpen, OpenAndRevealLocalPaths) {
    test::await(openLocalPath("/home/u/a b.txt"));
    ASSERT_EQ(launcher.started.size(), 1u);
    // The blank is percent-encoded, so the path stays one valid URL.
    EXPECT_EQ(launcher.started[0], (QStringList{"xdg-open", "file:///home/u/a%20b.txt"}));
    // Whatever the text looks like, the opener is handed a local file.
    for (const QString path : {"smb://host/share", "--help", "mailto:x@y.test"}) {
        launcher.started.clear();
        test::await(openLocalPath(path));
        ASSERT_EQ(launcher.started.size(), 1u);
        const QUrl handed(launcher.started[0].value(1));
        EXPECT_TRUE(handed.isLocalFile()) << path.toStdString();
        // Relative text is resolved against the working directory. "--help" therefore arrives as a
        // file URL ending in that name, and xdg-open cannot take it for an option.
        EXPECT_EQ(handed.toLocalFile(), QFileInfo(path).absoluteFilePath());
    }

    launcher.started.clear();
    test::await(revealLocalPath("/home/u/a b.txt"));
    EXPECT_EQ(reveal.asked, QStringList{"file:///home/u/a%20b.txt"});
    // The file manager accepted the item, so opening the folder as well would show it twice.
    EXPECT_TRUE(launcher.started.empty());

    reveal.answer = false;  // no file manager on the bus: open the folder
    test::await(revealLocalPath("/home/u/a b.txt"));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (QStringList{"xdg-open", "file:///home/u"}));
}
