#include <gtest/gtest.h>

#include "app/runtime/testing/runtime_standin.h"
#include "app/ui/attachment_payload.h"
#include "app/ui/side_panel_state.h"
#include "app/ui/workspace_presentation_request.h"

namespace kelto {
namespace {

using test::keysOf;
using test::StandinFixture;

TEST(FrameRuntime, AttachmentPayloadsReachTheRequestLineInOrder) {
    StandinFixture f;
    AttachmentItem png;
    png.path = QStringLiteral("/w/shot.png");
    png.mimeType = QStringLiteral("image/png");
    // Has no MIME type but carries a desktop context, which must come out as an extra key in its
    // payload.
    AttachmentItem capture;
    capture.path = QStringLiteral("/w/window.png");
    capture.desktopContext = parseJson(std::string_view(R"({"app_name":"Notes","window_id":42})"));
    AttachmentItem text;
    text.path = QStringLiteral("/w/notes.txt");
    AttachmentItem bare;
    bare.path = QStringLiteral("/w/Makefile");
    const auto payloads = buildAttachmentPayloadWithCapability({png, capture, text, bare}, true);
    RuntimeRunInputs in = f.inputs(QStringLiteral("scenario:answer"));
    // Made an array explicitly and filled in list order; payloads itself stays intact for the
    // comparison after in is moved away.
    in.attachmentPayloads = Json::array();
    for (const Json& p : payloads) in.attachmentPayloads.push_back(p);
    const QString answer = test::await(f.controller->run(std::move(in)));
    EXPECT_FALSE(answer.isEmpty());

    const auto lines = f.recorded(QStringLiteral("request.jsonl"));
    // Stops here when nothing was recorded, because last() needs a non-empty list.
    ASSERT_FALSE(lines.isEmpty());
    const Json sent = parseJson(lines.last())["attachments"];
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i], payloads[qsizetype(i)]);
        // Compares the keys as lists, so they must also stand in the same sequence.
        EXPECT_EQ(keysOf(sent[i]), keysOf(payloads[qsizetype(i)]));
        EXPECT_EQ(keysOf(sent[i]["capabilities"]), keysOf(payloads[qsizetype(i)]["capabilities"]));
    }
    EXPECT_EQ(keysOf(sent[0]),
              (std::vector<std::string>{"path", "label", "mimeType", "mime_type", "kind", "file_type", "capabilities",
                                        "image_vision", "vision_requested", "vision_route"}));
    // Index 7 is the slot right after capabilities, where the PNG's payload has image_vision.
    EXPECT_EQ(keysOf(sent[1])[7], "desktop_context");
    EXPECT_EQ(sent[2]["file_type"], "txt");
    EXPECT_EQ(sent[2]["capabilities"]["content_readable"], true);
    // Makefile has no extension, so the type falls back to "file", while notes.txt gives "txt".
    EXPECT_EQ(sent[3]["file_type"], "file");
}

TEST(FrameRuntime, PresentScenarioOpensTheArtifactsTab) {
    StandinFixture f;
    EXPECT_EQ(f.turn(QStringLiteral("scenario:replay:present")), QStringLiteral("presented"));
    std::optional<WorkspacePresentationRequest> request;
    for (const Json& line : f.events) {
        // A stream line wraps its event one level down; other lines are tried as they are. If
        // several match, the last one wins.
        const Json& event = line.value("type", "") == "stream" && line.contains("event") ? line["event"] : line;
        if (auto r = WorkspacePresentationRequest::fromStream(event)) request = r;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->stepId, QStringLiteral("present-1"));
    EXPECT_EQ(request->surface, QStringLiteral("artifacts"));
    EXPECT_EQ(request->path, QStringLiteral("artifacts/report.html"));

    // Panel memory outlives a single panel, so it is cleared before construction; otherwise the
    // home check could see an earlier state.
    SidePanelMemory::forgetAllForTesting();
    SidePanelInputs inputs;
    inputs.conversationId = QStringLiteral("p1");
    SidePanelState panel(inputs, [] {});
    EXPECT_EQ(panel.memory().active(), InspectorTab::home);
    inputs.agentSurface = request->surface;
    inputs.agentRequestToken = 1;
    panel.update(inputs);
    EXPECT_EQ(panel.memory().active(), InspectorTab::artifacts);
    // Only artifacts is listed: home was active before but doesn't count as an open tab.
    EXPECT_EQ(panel.memory().tabs(), QList<InspectorTab>{InspectorTab::artifacts});
}

}  // namespace
}  // namespace kelto
