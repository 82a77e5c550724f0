// The conversation sidebar of a 1440 × 900 window, offscreen, with 2,000
// conversations in 40 projects:
//
// 1. A search keystroke: new inputs with the longer or shorter query, the
//    rows built again and the sidebar painted. Goal: median under 4 ms.
// 2. One conversation's title changed: new inputs and a paint. Goal: median
//    under 2 ms.
// 3. A scroll frame with 20 running rows in view: the list moved by one row
//    and painted. Goal: median under 8 ms.
//
//   build/bin/workbench_bench
//
// Worst cases are reported; the program exits 1 when a median misses its goal.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/sidebar_list.h"

using namespace kelto;

namespace {

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Figures{v[v.size() / 2], v.back()};
}

ProjectSidebarInputs inputs() {
    ProjectSidebarInputs in;
    in.width = 280;
    ProjectGroup def;
    def.id = QString::fromLatin1(ProjectGroup::kBuiltInId);
    def.title = QStringLiteral("Kelto 工作区");
    in.groups << def;
    for (int g = 0; g < 40; ++g) {
        ProjectGroup group;
        group.id = QStringLiteral("g%1").arg(g);
        group.title = QStringLiteral("项目 %1 · Project %1").arg(g);
        in.groups << group;
        for (int i = 0; i < 50; ++i) {
            ProjectItem p;
            p.id = QStringLiteral("p%1-%2").arg(g).arg(i);
            p.title = QStringLiteral("对话 %1 关于第 %2 个项目的设计与实现细节").arg(i).arg(g);
            p.timeLabel = QStringLiteral("%1小时").arg(i % 24 + 1);
            p.groupId = group.id;
            p.pinned = g == 0 && i < 3;
            in.projects << p;
        }
    }
    in.selectedProjectId = QStringLiteral("p0-5");
    in.timeLabelFor = [](const ProjectItem& p) { return p.timeLabel; };
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    KeltoColors::use(InterfaceTheme::light);

    QWidget window;
    window.resize(1440, 900);
    ProjectSidebarInputs in = inputs();
    auto* sidebar = new ProjectSidebar(in, &window);
    sidebar->setGeometry(0, 0, 280, 900);
    window.show();
    QCoreApplication::processEvents();
    QImage frame(sidebar->size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        sidebar->render(&frame);
    };
    paint();

    // 1. Typing and deleting a query, one keystroke at a time.
    const QString query = QStringLiteral("对话 1 关于第");
    std::vector<double> keystrokes;
    std::vector<double> keystrokeBuilds;
    for (int round = 0; round < 20; ++round) {
        for (int n = 1; n <= query.size(); ++n) {
            for (const int len : {n, int(query.size()) - n}) {
                in.query = query.left(len);
                QElapsedTimer t;
                t.start();
                sidebar->setInputs(in);
                const double built = t.nsecsElapsed() / 1e6;
                paint();
                keystrokes.push_back(t.nsecsElapsed() / 1e6);
                keystrokeBuilds.push_back(built);
            }
        }
    }
    in.query.clear();
    sidebar->setInputs(in);

    // 2. One title changed.
    std::vector<double> titles;
    for (int i = 0; i < 400; ++i) {
        in.projects[6].title = QStringLiteral("新的标题 %1").arg(i);
        QElapsedTimer t;
        t.start();
        sidebar->setInputs(in);
        paint();
        titles.push_back(t.nsecsElapsed() / 1e6);
    }

    // 3. Scrolling with 20 running rows in view.
    for (int i = 0; i < 20; ++i) in.runningIds.insert(in.projects[i % 10 + (i / 10) * 50].id);
    in.runningIds.insert(QStringLiteral("p2-0"));
    sidebar->setInputs(in);
    QScrollBar* bar = sidebar->list()->verticalScrollBar();
    std::vector<double> scrolls;
    for (int i = 0; i < 600; ++i) {
        QElapsedTimer t;
        t.start();
        bar->setValue(i % 60 < 30 ? (i % 30) * 36 : (30 - i % 30) * 36);
        paint();
        scrolls.push_back(t.nsecsElapsed() / 1e6);
    }

    std::printf("(keystroke without the paint: median %.2f ms)\n", figures(keystrokeBuilds).median);
    const Figures k = figures(keystrokes), n = figures(titles), s = figures(scrolls);
    std::printf(
        "sidebar search keystroke (2,000 conversations, 40 projects): median %.2f ms, worst %.2f ms "
        "(goal < 4 ms)\n",
        k.median, k.worst);
    std::printf("sidebar one title changed: median %.2f ms, worst %.2f ms (goal < 2 ms)\n", n.median, n.worst);
    std::printf("sidebar scroll frame, 20 running rows: median %.2f ms, worst %.2f ms (goal < 8 ms)\n", s.median,
                s.worst);
    return k.median < 4 && n.median < 2 && s.median < 8 ? 0 : 1;
}
