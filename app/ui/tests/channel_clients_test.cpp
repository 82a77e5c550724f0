#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <optional>

#include "app/ui/audio_recording_service.h"
#include "app/ui/pasteboard_attachment_service.h"
#include "app/ui/safe_asr_error_message.h"
#include "engine/clock.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// A host end that answers with a fixed reply or failure and records calls.
struct FakeHost {
    Messenger messenger;
    QStringList methods;
    QList<Json> arguments;
    std::function<QCoro::Task<Json>(const QString&, const Json&)> answer;

    void serve(const char* channel) {
        messenger.setHandler(ChannelSide::Host, QString::fromLatin1(channel),
                             [this](const QString& method, const Json& args) -> QCoro::Task<Json> {
                                 methods << method;
                                 arguments << args;
                                 auto reply = answer(method, args);
                                 co_return co_await reply;
                             });
    }
    void reply(const Json& value) {
        answer = [value](const QString&, const Json&) -> QCoro::Task<Json> { co_return value; };
    }
    void fail(const QString& code, const QString& message) {
        answer = [code, message](const QString&, const Json&) -> QCoro::Task<Json> {
            throw ChannelError(code, message);
            co_return Json();
        };
    }
};

// The text of what `run` threw, "" when it returned.
template <typename Fn>
QString failureText(Fn run) {
    try {
        run();
    } catch (const Failure& failure) {
        return failure.toString();
    }
    return {};
}

TEST(SafeAsrErrorMessage, MasksCredentialsThenNamesTheKnownFailures) {
    struct Case {
        QString error;
        QString shown;
    };
    const QString prefix = QStringLiteral("语音识别失败：");
    const Case cases[] = {
        // A bearer value of 20 characters; 15 are too few to count as one.
        {"Authorization: Bearer abcdefghij0123456789 refused", prefix + "Authorization: Bearer [REDACTED] refused"},
        {"bearer\u3000abcdefghij0123456789", prefix + "Bearer [REDACTED]"},
        {"Bearer abcdefghij01234", prefix + "Bearer abcdefghij01234"},
        // Assignments keep their key word's case; values under 8 characters stay.
        {"request failed api_key=abcdef123456", prefix + "request failed api_key=[REDACTED]"},
        {"API-Key: 'abcdefgh12' next", prefix + "API-Key=[REDACTED] next"},
        {"apikey = \"A1b2C3d4e5\"", prefix + "apikey=[REDACTED]"},
        {"access_token=abcdefgh&secret: 12345678", prefix + "access_token=[REDACTED]&secret=[REDACTED]"},
        {"Password=hunter2 credential=ab.cd/ef+gh=", prefix + "Password=hunter2 credential=[REDACTED]"},
        // Redaction comes first: a code inside a secret classifies nothing.
        {"token=ab500cdefgh401", prefix + "token=[REDACTED]"},
        // The first matching rule wins: microphone, 401, 429, 500.
        {"microphone_denied (401)", "麦克风权限未授权，请在系统设置中允许。"},
        {"HTTP 401 then 429", "语音服务认证失败，请检查配置。"},
        {"auth_error", "语音服务认证失败，请检查配置。"},
        {"status 429, earlier 500", "语音服务请求过于频繁，请稍后重试。"},
        {"rate_limited", "语音服务请求过于频繁，请稍后重试。"},
        {"HTTP 500", "语音服务暂时不可用，请稍后重试。"},
        {"server_error", "语音服务暂时不可用，请稍后重试。"},
        {"ASR failed", prefix + "ASR failed"},
        {"", prefix},
    };
    for (const Case& c : cases) EXPECT_EQ(safeAsrErrorMessage(c.error), c.shown) << c.error.toStdString();

    // A failure is read in its text form.
    EXPECT_EQ(safeAsrErrorMessage(ChannelError("x", "secret=abcdefghijk")),
              prefix + "PlatformException(x, secret=[REDACTED], null, null)");
    EXPECT_EQ(safeAsrErrorMessage(AudioRecordingException("microphone_denied")),
              QStringLiteral("麦克风权限未授权，请在系统设置中允许。"));
}

TEST(AudioRecordingService, ReadsThePathAndTurnsHostRefusalsIntoRecordingFailures) {
    FakeHost host;
    host.serve(AudioRecordingService::kChannel);
    AudioRecordingService recorder(&host.messenger);

    host.reply(Json{{"path", "/tmp/r.wav"}});
    EXPECT_EQ(test::await(recorder.start()), "/tmp/r.wav");
    EXPECT_EQ(test::await(recorder.stop()), "/tmp/r.wav");
    EXPECT_EQ(host.methods, (QStringList{"startRecording", "stopRecording"}));
    EXPECT_TRUE(host.arguments.at(0).is_null());
    for (const Json& empty : {Json(), Json{{"path", nullptr}}, Json::object(), Json::array({"/x"})}) {
        host.reply(empty);
        EXPECT_EQ(test::await(recorder.start()), QString()) << dumpJson(empty);
    }
    host.reply(Json{{"path", 7}});
    EXPECT_EQ(test::await(recorder.stop()), "7");

    // The host's message, or its code when it sent none.
    host.fail("microphone_denied", "麦克风权限被拒绝，请在系统设置中允许 Kelto 使用麦克风。");
    try {
        test::await(recorder.start());
        ADD_FAILURE() << "start succeeded";
    } catch (const AudioRecordingException& e) {
        EXPECT_EQ(e.message(), "麦克风权限被拒绝，请在系统设置中允许 Kelto 使用麦克风。");
        EXPECT_EQ(e.toString(), e.message());
    }
    host.fail("not_recording", "");
    EXPECT_EQ(failureText([&] { test::await(recorder.stop()); }), "not_recording");
    // cancel passes the host's failure on as it is.
    host.fail("recording_failed", "boom");
    EXPECT_THROW(test::await(recorder.cancel()), ChannelError);
    host.reply(nullptr);
    test::await(recorder.cancel());
    EXPECT_EQ(host.methods.last(), "cancelRecording");

    // Without a host end the "not implemented" answer passes unchanged.
    Messenger bare;
    AudioRecordingService alone(&bare);
    EXPECT_THROW(test::await(alone.start()), MethodNotImplemented);
}

TEST(PasteboardAttachmentService, ReadsEveryUsableEntryAndPassesHostFailuresOn) {
    FakeHost host;
    host.serve(PasteboardAttachmentService::kChannel);
    PasteboardAttachmentService pasteboard(&host.messenger);

    host.reply(nullptr);
    EXPECT_TRUE(test::await(pasteboard.readAttachments()).isEmpty());
    EXPECT_EQ(host.methods, QStringList{"readAttachments"});
    EXPECT_TRUE(host.arguments.at(0).is_null());

    host.reply(parseJson(std::string_view(R"([
        {"path": "/p/a.png", "label": "截图", "mimeType": "image/png"},
        5, "x", null, ["/p/b"],
        {"path": "  \t"}, {"label": "no path"}, {"path": null},
        {"path": "/p/b.txt", "label": null, "mimeType": 3},
        {"path": " /p/c "}
    ])")));
    const QList<AttachmentItem> items = test::await(pasteboard.readAttachments());
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].path, "/p/a.png");
    EXPECT_EQ(items[0].label, QStringLiteral("截图"));
    EXPECT_EQ(items[0].mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(items[1].path, "/p/b.txt");
    EXPECT_EQ(items[1].label, std::nullopt);
    EXPECT_EQ(items[1].mimeType, QStringLiteral("3"));
    EXPECT_EQ(items[2].path, " /p/c ");

    host.reply(Json{{"path", "/p/a.png"}});
    EXPECT_THROW(test::await(pasteboard.readAttachments()), FormatError);
    host.fail("clipboard_image_unavailable", "剪贴板图片不可用");
    try {
        test::await(pasteboard.readAttachments());
        ADD_FAILURE() << "read succeeded";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), "clipboard_image_unavailable");
        EXPECT_EQ(e.message(), "剪贴板图片不可用");
    }
}

TEST(PasteboardAttachmentService, ReadingGivesUpAfterEightSecondsOnTheClock) {
    test::ScopedManualClock clock;
    FakeHost host;
    host.serve(PasteboardAttachmentService::kChannel);
    host.answer = [](const QString&, const Json&) -> QCoro::Task<Json> {
        co_await sleepFor(20'000);
        co_return Json::array({Json{{"path", "/late.png"}}});
    };
    PasteboardAttachmentService pasteboard(&host.messenger);

    std::optional<QString> outcome;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto read = pasteboard.readAttachments();
            const auto items = co_await read;
            outcome = QStringLiteral("items %1").arg(items.size());
        } catch (const PasteboardTimeoutError& e) {
            outcome = e.toString();
        }
    };
    auto running = run();
    clock->advance(7'999);
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome, std::nullopt);
    clock->advance(1);
    EXPECT_EQ(outcome, QStringLiteral("TimeoutException after 0:00:08.000000: Future not completed"));
    // The late answer changes nothing.
    clock->advance(20'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome, QStringLiteral("TimeoutException after 0:00:08.000000: Future not completed"));

    // An answer in time wins and stops the timer.
    host.reply(Json::array());
    outcome.reset();
    auto again = run();
    EXPECT_EQ(outcome, QStringLiteral("items 0"));
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(PasteboardAttachmentService, PreparesImagesOnlyAndRefusesUnusableAnswers) {
    FakeHost host;
    host.serve(PasteboardAttachmentService::kChannel);
    PasteboardAttachmentService pasteboard(&host.messenger);

    AttachmentItem document{"/p/notes.txt", QStringLiteral("notes"), QStringLiteral("text/plain"), {}, {}};
    EXPECT_EQ(test::await(pasteboard.prepareImage(document)), document);
    AttachmentItem capture{"/p/cap.png", {}, QStringLiteral("image/png"), Json{{"app", "x"}}, {}};
    EXPECT_EQ(test::await(pasteboard.prepareImage(capture)), capture);
    EXPECT_TRUE(host.methods.isEmpty());

    AttachmentItem image{"/p/photo.heic",
                         QStringLiteral("度假"),
                         QStringLiteral("image/heic"),
                         {},
                         Json{{"instruction", "把这里改成蓝色"}}};
    host.reply(Json{{"path", "/tmp/prepared.jpg"}, {"mimeType", "image/jpeg"}});
    const AttachmentItem prepared = test::await(pasteboard.prepareImage(image));
    EXPECT_EQ(host.methods, QStringList{"prepareImage"});
    EXPECT_EQ(dumpJson(host.arguments.at(0)), R"({"path":"/p/photo.heic"})");
    EXPECT_EQ(prepared.path, "/tmp/prepared.jpg");
    EXPECT_EQ(prepared.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(prepared.label, image.displayLabel());
    EXPECT_EQ(prepared.editorContext, std::nullopt);  // a design comment stays behind

    const QString unusable = QStringLiteral("FormatException: 图片准备未返回可用文件");
    for (const char* reply :
         {R"(null)", R"(["/x.png"])", R"({"mimeType": "image/png"})", R"({"path": "", "mimeType": "image/png"})",
          R"({"path": "/x.pdf", "mimeType": "application/pdf"})", R"({"path": "/x.png"})",
          R"({"path": "/x.png", "mimeType": "IMAGE/PNG"})"}) {
        host.reply(parseJson(std::string_view(reply)));
        EXPECT_EQ(failureText([&] { test::await(pasteboard.prepareImage(image)); }), unusable) << reply;
    }
    for (const char* code : {"invalid_image", "image_preparation_failed"}) {
        host.fail(code, "无法读取图片");
        EXPECT_EQ(failureText([&] { test::await(pasteboard.prepareImage(image)); }),
                  QStringLiteral("PlatformException(%1, 无法读取图片, null, null)").arg(code));
    }
}

}  // namespace
}  // namespace kelto
