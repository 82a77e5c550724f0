// Keystrokes in the studio's property panel on a full design: 120
// components on 12 pages. Each keystroke is `updateNode` (decode, merge,
// encode) and `StudioChannel::edit` with the field's group key. Figures: the
// median time of one keystroke (goal: at most 1 ms), and after 1,000 of them,
// a new field every ten, the undo entries (goal: 100) and the heap growth
// (mallinfo2, in use) against 100 × the design's text (goal: at most that
// plus 10 %).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/jorv/studio/studio_channel.h"

namespace {

using kelto::Json;
using kelto::StudioDocument;

qint64 heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Twelve pages, each a section holding a form with four fields, a heading, a
// text, a list and a button: ten components a page.
StudioDocument fullDesign() {
    return StudioDocument::blank().change([](Json& doc) {
        Json pages = Json::array();
        const auto node = [](const std::string& id, const char* kind, const std::string& label, Json props) {
            return Json{{"id", id},         {"kind", kind}, {"label", label},
                        {"action", "none"}, {"target", ""}, {"props", std::move(props)}};
        };
        for (int p = 0; p < 12; ++p) {
            const std::string pid = "page_" + std::to_string(p);
            Json fields = Json::array();
            for (int f = 0; f < 4; ++f) {
                fields.push_back(node(pid + "_field_" + std::to_string(f), "input", "字段名称 " + std::to_string(f),
                                      Json{{"placeholder", "请输入这一项的内容"}, {"required", f == 0}}));
            }
            Json form = node(pid + "_form", "form", "编辑记录", Json::object());
            form["action"] = "save";
            form["children"] = std::move(fields);
            Json section = node(pid + "_section", "section", "记录内容", Json::object());
            section["children"] = Json::array({std::move(form)});
            Json nodes = Json::array(
                {node(pid + "_heading", "heading", "第 " + std::to_string(p + 1) + " 页的标题", Json::object()),
                 node(pid + "_text", "text", "这一页说明应用在这个步骤里帮用户做什么。", Json::object()),
                 std::move(section),
                 node(pid + "_list", "dataList", "记录",
                      Json{{"columns", Json::array({Json{{"key", "title"}, {"label", "名称"}},
                                                    Json{{"key", "note"}, {"label", "说明"}}})},
                           {"rows", Json::array()}}),
                 node(pid + "_button", "button", "保存", Json::object())});
            pages.push_back(Json{{"id", pid}, {"title", "页面 " + std::to_string(p + 1)}, {"nodes", std::move(nodes)}});
        }
        doc["pages"] = std::move(pages);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The group timers run on the system clock as they do in the studio; the
    // loop never returns to the event loop, so none fires and a group ends
    // only when the field changes.

    const StudioDocument design = fullDesign();
    std::vector<QString> ids;
    for (const Json& node : design.nodes()) ids.push_back(QString::fromStdString(node["id"]));
    if (ids.size() != 120 || design.pages().size() != 12) {
        std::printf("the design has %zu components on %zu pages, not 120 on 12\n", ids.size(), design.pages().size());
        return 1;
    }

    int result = 0;
    {
        kelto::StudioChannel channel(nullptr);
        channel.edit(design);
        const qint64 before = heapInUse();
        std::vector<qint64> nanos;
        QElapsedTimer timer;
        for (int i = 0; i < 1000; ++i) {
            const QString& id = ids[std::size_t(i / 10 * 7) % ids.size()];
            const std::string label = "字段" + std::string(std::size_t(i % 10 + 1), 'x');
            timer.start();
            channel.edit(channel.document().updateNode(id, Json{{"label", label}}), QStringLiteral("label:") + id);
            nanos.push_back(timer.nsecsElapsed());
        }
        const qint64 growth = heapInUse() - before;
        std::sort(nanos.begin(), nanos.end());
        const double medianMs = double(nanos[nanos.size() / 2]) / 1e6;
        const double worstMs = double(nanos.back()) / 1e6;
        const qint64 text = qint64(channel.document().text().size());
        const qint64 allowed = 100 * text + 100 * text / 10;
        std::printf(
            "keystroke edit on %lld bytes of design: median %.3f ms (goal <= 1 ms), slowest %.3f ms\n"
            "1,000 edits, a new field every ten: %d undo entries (goal 100); heap growth %.1f KiB, "
            "100 x the text %.1f KiB, allowed %.1f KiB\n",
            static_cast<long long>(text), medianMs, worstMs, channel.undoDepth(), growth / 1024.0,
            100.0 * text / 1024.0, allowed / 1024.0);
        if (medianMs > 1.0 || channel.undoDepth() != 100 || growth > allowed) result = 1;
    }
    return result;
}
