// The capture tool's rules on scripted windows, sessions and recognition.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <deque>
#include <sys/stat.h>

#include "engine/testing/test_support.h"
#include "tools/kelto_desktop_capture.h"
#include "tools/kelto_lazy_recogniser.h"

using namespace kelto;

namespace {

using State = KeltoDesktopSession::State;

// The bundle id that handle() passes to the tool as its own. Windows owned by it are expected to
// be missing from listings and refused as targets.
const QString kOwn = QStringLiteral("ai.zemtrel.wendrix");

// Stands in for the login session. Each check the tool makes takes one entry of the script, so a
// test can place a lock between two particular checks of a single capture.
class FakeSession : public KeltoSessionSource {
public:
    // Answers each check once the script is used up, so a test that sets only this sees the same
    // state throughout.
    State state = State::Ready;
    // States for the next calls, in order; then `state`.
    std::deque<State> script;
    // Counts scripted and unscripted checks alike. Tests compare it with the exact number of
    // checks an operation makes, so adding or dropping a check in the tool shows up here.
    int calls = 0;

    // With the script {Ready, Ready, Locked}, the first two calls describe a ready session, the
    // third a locked one, and the fourth falls back to `state`.
    std::optional<QVariantMap> currentDescription() override {
        ++calls;
        State s = state;
        if (!script.empty()) {
            s = script.front();
            script.pop_front();
        }
        // The state is given as the raw key map rather than as the enumerator, so the code under
        // test has to derive the state itself.
        switch (s) {
            case State::Ready:
                return QVariantMap{{KeltoDesktopSession::kOnConsole, true}, {KeltoDesktopSession::kLoginDone, true}};
            // Only the lock key is present, so a lock must be recognised without the console and
            // login keys.
            case State::Locked: return QVariantMap{{KeltoDesktopSession::kScreenIsLocked, true}};
            case State::Inactive:
                return QVariantMap{{KeltoDesktopSession::kOnConsole, false}, {KeltoDesktopSession::kLoginDone, true}};
            case State::Unknown: return std::nullopt;
        }
        // Reached only for a value outside the enumerators; it gives every path a return value.
        return std::nullopt;
    }
};

// Builds a window from few facts: "Editor" gets the title "Editor window" and, unless a bundle is
// passed, the bundle id "org.example.editor". layerZero keeps its default, so a test that wants a
// panel clears it afterwards, just as one that wants no owner resets the owner.
DesktopWindow window(quint32 id, const QString& app, QRectF bounds, qint32 pid = 100, const QString& bundle = {}) {
    DesktopWindow w;
    w.windowId = id;
    w.owner = DesktopWindowOwner{pid, bundle.isEmpty() ? "org.example." + app.toLower() : bundle, app};
    w.title = app + " window";
    w.onScreen = true;
    w.bounds = bounds;
    return w;
}

// A scripted desktop. Its counters show which steps the tool reached, and its hooks change the
// desktop between the first listing and the check after the grab.
class FakeWindows : public KeltoWindowSource {
public:
    bool screenRecording = true;
    bool accessibility = false;
    // Counts how often permission was asked for. Asking changes nothing else here, so
    // screenRecording stays as the test set it.
    int requests = 0;
    // More than a statistic: windows() uses it to decide when afterCapture applies, so it must go
    // back to 0 before each further run that relies on that switch.
    int listings = 0;
    int captures = 0;
    std::vector<DesktopWindow> list;
    // What the second listing (after the capture) shows, when set.
    std::optional<std::vector<DesktopWindow>> afterCapture;
    // Keyed by pid. A pid that is absent has no known identity, which differs from having an empty
    // one.
    std::map<qint32, QString> identities;
    // Runs inside capture(), after the tool has listed the windows and accepted the path, which is
    // the moment to simulate a change behind its back.
    std::function<void()> onCapture;

    bool screenRecordingAllowed() override { return screenRecording; }
    bool accessibilityTrusted() override { return accessibility; }
    void requestScreenRecording() override { ++requests; }
    std::vector<DesktopWindow> windows() override {
        ++listings;
        // The count has already gone up, so the first call sees 1 and returns `list`; the second
        // and later calls return afterCapture if it is set.
        return listings > 1 && afterCapture ? *afterCapture : list;
    }
    QImage capture(const DesktopWindow& w) override {
        ++captures;
        if (onCapture) onCapture();
        // One pixel a point, with fractions cut off. A 100 × 50 window gives a 100 × 50 image, so
        // the 200 × 100 the tests expect must come from the tool's own scaling.
        QImage image(int(w.bounds.width()), int(w.bounds.height()), QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it is filled to make the content the same on
        // each run.
        image.fill(Qt::white);
        return image;
    }
    std::optional<QString> processIdentity(qint32 pid) override {
        const auto it = identities.find(pid);
        if (it == identities.end()) return std::nullopt;
        return it->second;
    }
};

// Recognition with a fixed result. It shows the test the image bytes first and fails or answers
// afterwards, so the bytes can be inspected in both cases.
class FakeRecogniser : public KeltoTextRecogniser {
public:
    // A line break and Chinese characters, to show that both come through the JSON answer
    // unchanged.
    QString text = QStringLiteral("Hello\n你好");
    bool fail = false;
    int prepared = 0;
    std::function<void(const QByteArray&)> seen;
    void prepare() override { ++prepared; }
    QString recognise(const QByteArray& png) override {
        if (seen) seen(png);
        // Thrown as the Failure type the tool has to catch; its message is expected word for word
        // in the answer's text_error.
        if (fail) throw Failure("ocr_failed", "Text recognition could not load the languages chi_sim+eng.");
        return text;
    }
};

QByteArray request(const Json& object) { return dumpJsonBytes(object); }

}  // namespace

// Holds the fakes for one test. They outlive the single requests, so counters, hooks and scripts
// carry over from one handle() call to the next and are reset by the tests where that matters.
class DesktopCapture : public ::testing::Test {
protected:
    DesktopCapture() {
        // Window 42 is the usual target. Window 43 is 79 points wide, one short of what a listing
        // requires, but it can still be chosen by its id.
        windows.list = {window(42, "Editor", {10, 20, 800, 600}, 100), window(43, "Mail", {0, 0, 79, 400}, 101)};
        windows.identities = {{100, "linux:100:5555"}, {101, "linux:101:6666"}};
    }

    KeltoDesktopCapture::Answer handle(const QList<QByteArray>& arguments) {
        // A new tool object for each request, so whatever one request has in common with the next
        // lies in the fakes.
        KeltoDesktopCapture capture(session, windows, recogniser, kOwn);
        return capture.handle(arguments);
    }
    KeltoDesktopCapture::Answer handle(const Json& object) { return handle(QList<QByteArray>{request(object)}); }

    // The complete refusal. Comparing whole objects with it also fails on an additional key, such
    // as a message.
    static Json refusal(const char* code) { return Json{{"ok", false}, {"error", code}}; }

    // A capture request that matches window 42 as the constructor lists it. Keys in `extra` are
    // added or replace those of the same name; without a "path" the request is refused.
    Json target42(Json extra = Json::object()) {
        Json r{{"operation", "capture_window"}, {"window_id", 42}, {"pid", 100}, {"bundle_id", "org.example.editor"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
        return r;
    }

    FakeSession session;
    FakeWindows windows;
    FakeRecogniser recogniser;
    // Microseconds since 1970: 1,700,000,000.25 seconds, which is 2023-11-14T22:13:20Z once the
    // quarter second is dropped. The capture test expects exactly that text in captured_at.
    test::ScopedManualClock clock{1'700'000'000'250'000};
};

// Separates two kinds of bad input: requests of the wrong shape get a bare invalid_request, while
// text that is no JSON, or only a bare number, gets capture_failed with a message.
TEST_F(DesktopCapture, RequestsThatAreNoRequest) {
    struct Case {
        const char* name;
        QList<QByteArray> arguments;
        const char* error;
    };
    // The byte \xff can't occur in UTF-8, and that input counts as an invalid request rather than
    // as a parsing failure. An array and a bare number are both valid JSON that is no object, yet
    // they get different codes.
    const Case cases[] = {
        {"no argument", {}, "invalid_request"},
        {"two arguments", {R"({"operation":"status"})", R"({"operation":"status"})"}, "invalid_request"},
        {"array", {"[1]"}, "invalid_request"},
        {"empty object", {"{}"}, "invalid_request"},
        {"operation not a string", {R"({"operation":7})"}, "invalid_request"},
        {"not UTF-8", {"{\"operation\":\"status\xff\"}"}, "invalid_request"},
        {"not JSON", {"not json"}, "capture_failed"},
        {"a bare number", {"1"}, "capture_failed"},
    };
    for (const auto& c : cases) {
        const auto answer = handle(c.arguments);
        EXPECT_EQ(answer.exitCode, 1) << c.name;
        EXPECT_EQ(answer.object.value("error", std::string()), c.error) << c.name;
        // The message must be there for capture_failed and absent for invalid_request, so the two
        // sides are compared as booleans.
        EXPECT_EQ(answer.object.contains("message"), std::string(c.error) == "capture_failed") << c.name;
    }
    EXPECT_EQ(handle(QList<QByteArray>{"[1]"}).object, refusal("invalid_request"));
}

// The questions about session and permission are answered in any state, while a listing is refused
// without touching the windows.
TEST_F(DesktopCapture, StatusAnswersWhateverTheSessionAndPermission) {
    session.state = State::Locked;
    auto answer = handle(Json{{"operation", "session_status"}});
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.object, KeltoDesktopSession(State::Locked).response());
    // Both counters are 0 only if the session question neither listed windows nor asked for
    // permission.
    EXPECT_EQ(windows.listings + windows.requests, 0);

    // The session is still locked from here until it is set to Inactive, so the permission answers
    // below also show that a lock doesn't stop them.
    windows.screenRecording = false;
    const Json status{{"ok", true},
                      {"screen_recording", false},
                      {"accessibility", false},
                      {"supported", true},
                      {"target_identity_version", 1}};
    EXPECT_EQ(handle(Json{{"operation", "status"}}).object, status);
    EXPECT_EQ(windows.requests, 0);
    // Gives the same answer as "status" but asks once on the way. Once permission is there, the
    // next request must not ask again.
    EXPECT_EQ(handle(Json{{"operation", "request_permission"}}).object, status);
    EXPECT_EQ(windows.requests, 1);
    windows.screenRecording = true;
    EXPECT_EQ(handle(Json{{"operation", "request_permission"}}).object.value("screen_recording", false), true);
    EXPECT_EQ(windows.requests, 1);

    answer = handle(Json{{"operation", "list_windows"}});
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_EQ(answer.object, refusal("desktop_session_locked"));
    session.state = State::Inactive;
    EXPECT_EQ(handle(Json{{"operation", "list_windows"}}).object, refusal("desktop_session_inactive"));
    session.state = State::Ready;
    windows.screenRecording = false;
    EXPECT_EQ(handle(Json{{"operation", "list_windows"}}).object, refusal("screen_recording_required"));
    // All three listings above were refused before the windows were read.
    EXPECT_EQ(windows.listings, 0);
    // A refused listing must not bring up the permission question by itself.
    EXPECT_EQ(windows.requests, 1);
}

// Covers both what a listing leaves out and how it sorts the rest.
TEST_F(DesktopCapture, ListsApplicationWindowsOfUsableSizeByName) {
    auto noOwner = window(50, "Ghost", {0, 0, 300, 300});
    noOwner.owner.reset();
    auto panel = window(51, "Panel", {0, 0, 300, 300});
    panel.layerZero = false;
    // A window needs at least 80 × 60 points: 60 just fits, 63 is one point too low and 64 one too
    // narrow. 65 is the tool's own, and the last two have no owner or lie on another layer. The
    // literal for 67 is split because the c of "cole" would otherwise be read as part of the hex
    // escape.
    windows.list = {window(60, "apple", {0, 0, 80, 60}, 200),
                    window(61, "Zed", {5, 6, 100.5, 200}, 201),
                    window(62, "apple", {0, 0, 300, 300}, 200),
                    window(63, "Tiny", {0, 0, 80, 59}),
                    window(64, "Narrow", {0, 0, 79, 600}),
                    window(65, "Kelto", {0, 0, 900, 700}, 300, kOwn),
                    window(66, QString::fromUtf8("e\xcc\x81tude"), {0, 0, 300, 300}, 202),
                    window(67,
                           QString::fromUtf8("\xc3\xa9"
                                             "cole"),
                           {0, 0, 300, 300}, 203),
                    noOwner,
                    panel};
    windows.identities = {{201, "linux:201:77"}};
    const auto answer = handle(Json{{"operation", "list_windows"}});
    ASSERT_EQ(answer.exitCode, 0);
    // "Zed" comes before "apple" because Z is U+005A and a is U+0061. Window 66 spells its é as e
    // plus an accent. Composed, both names start with U+00E9 and c sorts before t, so 67 precedes
    // 66; uncomposed, 66 would start with a plain e and come first.
    QList<quint64> ids;
    for (const auto& r : answer.object.at("windows")) ids << r.at("window_id").get<quint64>();
    // Case-sensitive code points after composition; equal names keep the server's order.
    EXPECT_EQ(ids, (QList<quint64>{61, 60, 62, 67, 66}));
    // Compared as a whole, so an extra or missing key fails too. The width of 100.5 must stay
    // fractional.
    EXPECT_EQ(answer.object.at("windows").at(0),
              (Json{{"window_id", 61},
                    {"pid", 201},
                    {"bundle_id", "org.example.zed"},
                    {"app_name", "Zed"},
                    {"title", "Zed window"},
                    {"on_screen", true},
                    {"bounds", {{"x", 5}, {"y", 6}, {"width", 100.5}, {"height", 200}}},
                    {"process_identity", "linux:201:77"}}));
    // Window 60 belongs to pid 200, which has no known identity: the key is left out rather than
    // set to null.
    EXPECT_FALSE(answer.object.at("windows").at(1).contains("process_identity"));
    // A listing checks the session twice.
    EXPECT_EQ(session.calls, 2);
}

// Each case differs from an accepted request in as little as possible, so that a refusal can be
// traced to the one thing changed.
TEST_F(DesktopCapture, ValidateFindsTheChosenWindowOnly) {
    auto noOwner = window(50, "Ghost", {0, 0, 300, 300});
    noOwner.owner.reset();
    // Shares pid and bundle id with window 42, so in the "panel" case only the layer can be the
    // reason for the refusal.
    auto panel = window(51, "Panel", {0, 0, 300, 300}, 100, "org.example.editor");
    panel.layerZero = false;
    windows.list.push_back(window(52, "Kelto", {0, 0, 300, 300}, 300, kOwn));
    // Pid 102 is not among the identities, which makes this the window whose process identity is
    // unknown.
    windows.list.push_back(window(53, "Plain", {0, 0, 300, 300}, 102));
    windows.list.push_back(noOwner);
    windows.list.push_back(panel);
    const Json base{
        {"operation", "validate_window"}, {"window_id", 42}, {"pid", 100}, {"bundle_id", "org.example.editor"}};
    // Applies changes to a copy of the base request. A null removes the key, which is how "pid
    // missing" is built; a null value itself can't be sent this way.
    const auto with = [&](Json changes) {
        Json r = base;
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().is_null()) {
                r.erase(it.key());
            } else {
                r[it.key()] = it.value();
            }
        }
        return r;
    };
    struct Case {
        const char* name;
        Json request;
        const char* error;  // nullptr: accepted
    };
    // 4294967338 is 2^32 + 42, which would become the valid id 42 if it were cut to 32 bits.
    // Window 43 is accepted although a listing omits it, because the size limit doesn't apply to a
    // chosen window. An identity in the request must match even when it is not required, so an
    // empty one is refused. Only a real true makes the identity required: a 1 leaves window 53
    // acceptable.
    const Case cases[] = {
        {"as listed", base, nullptr},
        {"whole float id", with({{"window_id", 42.0}}), nullptr},
        {"window id as text", with({{"window_id", "42"}}), "desktop_window_changed"},
        {"negative window id", with({{"window_id", -1}}), "desktop_window_changed"},
        {"fractional window id", with({{"window_id", 42.5}}), "desktop_window_changed"},
        {"window id past 32 bits", with({{"window_id", 4294967338LL}}), "desktop_window_changed"},
        {"pid missing", with({{"pid", nullptr}}), "desktop_window_changed"},
        {"pid true", with({{"pid", true}}), "desktop_window_changed"},
        {"other pid", with({{"pid", 101}}), "desktop_window_changed"},
        {"bundle in other case", with({{"bundle_id", "org.example.Editor"}}), "desktop_window_changed"},
        {"unknown window", with({{"window_id", 99}}), "desktop_window_changed"},
        {"own window", with({{"window_id", 52}, {"pid", 300}, {"bundle_id", kOwn.toStdString()}}),
         "desktop_window_changed"},
        {"window without owner", with({{"window_id", 50}, {"pid", 0}, {"bundle_id", ""}}), "desktop_window_changed"},
        {"panel", with({{"window_id", 51}}), "desktop_window_changed"},
        {"79 points wide", with({{"window_id", 43}, {"pid", 101}, {"bundle_id", "org.example.mail"}}), nullptr},
        {"matching identity", with({{"process_identity", "linux:100:5555"}}), nullptr},
        {"empty identity", with({{"process_identity", ""}}), "desktop_window_changed"},
        {"identity of an earlier run", with({{"process_identity", "linux:100:5554"}}), "desktop_window_changed"},
        {"identity not a string", with({{"process_identity", 5555}}), "desktop_window_changed"},
        {"identity given, none known",
         with({{"window_id", 53},
               {"pid", 102},
               {"bundle_id", "org.example.plain"},
               {"process_identity", "linux:102:1"}}),
         "desktop_window_changed"},
        {"identity required, none known",
         with(
             {{"window_id", 53}, {"pid", 102}, {"bundle_id", "org.example.plain"}, {"require_process_identity", true}}),
         "desktop_process_identity_unavailable"},
        {"identity required and known", with({{"require_process_identity", true}}), nullptr},
        {"identity required as 1",
         with({{"window_id", 53}, {"pid", 102}, {"bundle_id", "org.example.plain"}, {"require_process_identity", 1}}),
         nullptr},
        {"unknown operation", with({{"operation", "foo"}}), "desktop_window_changed"},
    };
    for (const auto& c : cases) {
        const auto answer = handle(c.request);
        if (c.error) {
            EXPECT_EQ(answer.object, refusal(c.error)) << c.name;
            EXPECT_EQ(answer.exitCode, 1) << c.name;
        } else {
            EXPECT_EQ(answer.exitCode, 0) << c.name << " " << dumpJson(answer.object);
            // JSON numbers compare by value, so this also holds for the request that gives the id
            // as 42.0.
            EXPECT_EQ(answer.object.at("target").at("window_id"), c.request.at("window_id")) << c.name;
        }
    }
    // Validation answers from the listing alone and never grabs pixels.
    EXPECT_EQ(windows.captures, 0);
}

TEST_F(DesktopCapture, BadPathsAreRefusedBeforeAnyImageIsTaken) {
    QTemporaryDir tmp;
    test::writeFile(tmp.path() + "/taken.png", "x");
    QDir().mkpath(tmp.path() + "/folder.png");
    // The suffix must be a lower-case .png at the very end and the path absolute. The last two
    // already exist, one as a file and one as a folder.
    const Json paths[] = {"relative/shot.png",
                          "/abs/shot.PNG",
                          "/abs/shot.png.txt",
                          7,
                          nullptr,
                          qStringToJson(tmp.path() + "/taken.png"),
                          qStringToJson(tmp.path() + "/folder.png")};
    for (const Json& path : paths) {
        Json r = target42();
        // The null entry stands for a request without a path, so the key is left out instead of
        // being sent as null.
        if (!path.is_null()) r["path"] = path;
        EXPECT_EQ(handle(r).object, refusal("invalid_capture_path")) << dumpJson(path);
    }
    EXPECT_EQ(windows.captures, 0);
    EXPECT_EQ(recogniser.prepared, 0);  // nor is recognition set up
    EXPECT_EQ(test::readFile(tmp.path() + "/taken.png"), "x");
}

// Follows a whole capture: pixel size, file mode, folder mode, the bytes handed to recognition and
// the fields of the answer.
TEST_F(DesktopCapture, CapturesAPrivatePngAtTheBoundedSizeAndReadsItsText) {
    QTemporaryDir tmp;
    struct Case {
        QRectF bounds;
        QSize pixels;
    };
    // Two pixels a point, limited to 2560 in width: 4000 × 1000 points would be 8000 × 2000 pixels
    // and are reduced to 2560 × 640 in the same proportion. The small windows stay below the limit
    // and simply double.
    const Case cases[] = {
        {{0, 0, 4000, 1000}, {2560, 640}}, {{0, 0, 100, 50}, {200, 100}}, {{3, 4, 79, 30}, {158, 60}}};
    int n = 0;
    for (const auto& c : cases) {
        windows.list = {window(42, "Editor", c.bounds, 100)};
        // A new folder for each case: the tool has to create it, and a path used before would be
        // refused because its file exists.
        const QString path = tmp.path() + QStringLiteral("/new/%1/shot.png").arg(++n);
        std::optional<int> modeWhileReading;
        QByteArray readBack;
        // Looks at the file while recognition runs, which shows that it is already written and
        // already private then, not only once the tool has finished.
        recogniser.seen = [&](const QByteArray& png) {
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            modeWhileReading = int(st.st_mode & 0777);
            readBack = png;
        };
        // With an empty mask nothing is taken away from the modes the tool asks for, so 0600 and
        // 0700 must be its own choice. The mask belongs to the whole process and is restored
        // before the first assertion can leave the test.
        const mode_t oldMask = ::umask(0);
        const auto answer = handle(target42({{"path", path.toStdString()}}));
        ::umask(oldMask);
        ASSERT_EQ(answer.exitCode, 0) << dumpJson(answer.object);
        EXPECT_EQ(modeWhileReading, 0600);
        // Recognition gets the very bytes that are in the file.
        EXPECT_EQ(readBack, test::readFile(path));
        QImageReader reader(path);
        EXPECT_EQ(reader.size(), c.pixels);
        const Json& target = answer.object.at("target");
        EXPECT_EQ(target.at("pixel_width"), c.pixels.width());
        EXPECT_EQ(target.at("pixel_height"), c.pixels.height());
        EXPECT_EQ(answer.object.at("path"), path.toStdString());
        EXPECT_EQ(target.at("captured_at"), "2023-11-14T22:13:20Z");
        EXPECT_EQ(target.at("visible_text"), "Hello\n你好");
        EXPECT_EQ(target.at("text_source"), "local_ocr_untrusted");
        EXPECT_FALSE(target.contains("text_error"));
        // The answer carries the identity although the request didn't name one.
        EXPECT_EQ(target.at("process_identity"), "linux:100:5555");
        struct stat st {};
        // The folder created for the image must be closed to other users as well.
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Its captures are this loop's locals.
    recogniser.seen = nullptr;
    // The recogniser is set up before the grab, so its set-up runs beside it.
    recogniser.prepared = 0;
    std::optional<int> preparedAtGrab;
    windows.onCapture = [&] { preparedAtGrab = recogniser.prepared; };
    handle(target42({{"path", (tmp.path() + "/early.png").toStdString()}}));
    EXPECT_EQ(preparedAtGrab, 1);
    windows.onCapture = nullptr;
    // Five session checks in a capture.
    session.calls = 0;
    handle(target42({{"path", (tmp.path() + "/count.png").toStdString()}}));
    EXPECT_EQ(session.calls, 5);
}

// The tool lists the windows again after the grab, and any difference in the target must end in a
// refusal with no file at the path.
TEST_F(DesktopCapture, AWindowThatChangedMeanwhileLeavesNoFile) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/shot.png";
    struct Case {
        const char* name;
        std::function<void(std::vector<DesktopWindow>&)> change;
    };
    // Entry 0 is window 42. The request names pid and bundle id but no title, so a new title can
    // only be noticed by comparing the two listings.
    const Case cases[] = {
        {"title", [](auto& list) { list[0].title = QStringLiteral("Other"); }},
        {"title gone", [](auto& list) { list[0].title.reset(); }},
        {"window gone", [](auto& list) { list.erase(list.begin()); }},
        {"other pid", [](auto& list) { list[0].owner->pid = 555; }},
        {"other application", [](auto& list) { list[0].owner->bundleId = "org.example.other"; }},
    };
    for (const auto& c : cases) {
        auto after = windows.list;
        c.change(after);
        windows.afterCapture = after;
        // Without this the next run's first listing would already show the changed window, and the
        // refusal would no longer come from the check after the grab.
        windows.listings = 0;
        EXPECT_EQ(handle(target42({{"path", path.toStdString()}})).object, refusal("desktop_window_changed")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }
    // A new run of the process under the same pid.
    windows.afterCapture.reset();
    windows.listings = 0;
    // The listings are equal this time and the request names no identity, so the tool must compare
    // the identity with the one it read before the grab.
    windows.onCapture = [&] { windows.identities[100] = "linux:100:9999"; };
    EXPECT_EQ(handle(target42({{"path", path.toStdString()}})).object, refusal("desktop_window_changed"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Places the lock at two of the five session checks of a capture and expects no file either way.
TEST_F(DesktopCapture, ALockAfterTheWriteRemovesTheFile) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/shot.png";
    bool writtenWhenRead = false;
    recogniser.seen = [&](const QByteArray&) { writtenWhenRead = QFileInfo::exists(path); };
    // Four checks pass and the fifth, the last one, finds the lock. The file has been written by
    // then, as writtenWhenRead confirms, so the tool has to remove it again.
    session.script = {State::Ready, State::Ready, State::Ready, State::Ready, State::Locked};
    const auto answer = handle(target42({{"path", path.toStdString()}}));
    EXPECT_EQ(answer.object, refusal("desktop_session_locked"));
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_TRUE(writtenWhenRead);
    EXPECT_FALSE(QFileInfo::exists(path));

    // A lock between capture and confirmation: nothing is written at all.
    session.script = {State::Ready, State::Ready, State::Locked};
    recogniser.seen = nullptr;
    EXPECT_EQ(handle(target42({{"path", path.toStdString()}})).object, refusal("desktop_session_locked"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Recognition is an extra: the image counts as captured with or without a text.
TEST_F(DesktopCapture, RecognitionFailureOrLongTextStillSucceeds) {
    QTemporaryDir tmp;
    recogniser.fail = true;
    auto answer = handle(target42({{"path", (tmp.path() + "/a.png").toStdString()}}));
    ASSERT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.object.at("target").at("visible_text"), "");
    EXPECT_EQ(answer.object.at("target").at("text_source"), "ocr_unavailable");
    EXPECT_EQ(answer.object.at("target").at("text_error"),
              "Text recognition could not load the languages chi_sim+eng.");
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/a.png"));

    recogniser.fail = false;
    // The text is limited to 16000 characters, so 4000 of the 20000 are dropped without an error.
    recogniser.text = QString(20000, QLatin1Char('a'));
    answer = handle(target42({{"path", (tmp.path() + "/b.png").toStdString()}}));
    EXPECT_EQ(jsonToQString(answer.object.at("target").at("visible_text").get<std::string>()), QString(16000, 'a'));

    // User-perceived characters: a base with its accent, a surrogate pair.
    const QString accented = QString::fromUtf8("e\xcc\x81");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    // Each accented letter is two UTF-16 units, so the three make six, and cutting to two letters
    // must keep four units. A cut by units would keep only the first letter. The emoji is a
    // surrogate pair, which a cut to one unit would split.
    EXPECT_EQ(KeltoDesktopCapture::cutGraphemes(accented.repeated(3), 2), accented.repeated(2));
    EXPECT_EQ(KeltoDesktopCapture::cutGraphemes(emoji.repeated(3), 1), emoji);
    EXPECT_EQ(KeltoDesktopCapture::cutGraphemes("short", 16000), "short");
}

// The path can change after it was checked, so writing must itself refuse whatever lies there.
TEST_F(DesktopCapture, NothingAtThePathIsFollowedOrReplaced) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/shot.png";
    // A dangling link passes the existence check but is never written through.
    ASSERT_TRUE(QFile::link(tmp.path() + "/elsewhere.png", path));
    const auto answer = handle(target42({{"path", path.toStdString()}}));
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_EQ(answer.object.at("error"), "capture_failed");
    EXPECT_TRUE(answer.object.contains("message"));
    // Writing through the link would have created this file.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/elsewhere.png"));
    // Looks at the link itself, not its target: the failed run must leave it in place.
    EXPECT_TRUE(QFileInfo(path).isSymLink());

    // A file that appears while the window is captured is neither replaced nor removed.
    const QString raced = tmp.path() + "/raced.png";
    windows.onCapture = [&] { test::writeFile(raced, "theirs"); };
    const auto second = handle(target42({{"path", raced.toStdString()}}));
    // The path was free when it was checked, so the failure comes from writing and is not
    // invalid_capture_path.
    EXPECT_EQ(second.object.at("error"), "capture_failed");
    // Cleaning up after a failure must not delete a file that the run didn't create.
    EXPECT_EQ(test::readFile(raced), "theirs");
}

TEST(LazyRecogniser, AMissingModuleIsARecognitionFailure) {
    // Loaded on the first recognition, or beforehand on the set-up thread:
    // either way the failure is the recognition's.
    for (const bool prepared : {false, true}) {
        KeltoLazyRecogniser recogniser(QStringLiteral("/nonexistent/libkelto_tesseract.so"));
        // Stands outside the try block, so an exception from here would fail the test: prepare()
        // must keep a loading failure for recognise() to report.
        if (prepared) recogniser.prepare();
        try {
            recogniser.recognise("png");
            FAIL() << "no failure";
        } catch (const Failure& e) {
            EXPECT_EQ(e.code(), "ocr_failed");
            // Only the beginning is compared, since the rest is the reason for the failed load.
            EXPECT_TRUE(e.message().startsWith("Text recognition cannot be loaded: ")) << e.message().toStdString();
        }
    }
}
