/*
 * Lays out the evidence of one entry as a column, built once in the constructor from the sections
 * that executionEvidenceSections() derives. Optional sections add a widget only when they have
 * content, while the technical details always close the column. After construction the one state
 * that changes here is m_technicalOpen, which a tap flips and passes on to both the toggle row and
 * its fold.
 */
#include "app/conversation/execution_labels.h"
#include "app/conversation/views/execution_evidence_view.h"

#include <QVBoxLayout>

#include "app/conversation/conversation_openers.h"
#include "app/conversation/views/execution_code_box.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/process_fold.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

using namespace executionstyle;

namespace {

constexpr KeltoTextStyle kNote{12, 400, 1.5};

// The space above a note is a margin of its holder, because the outer column has no spacing. A
// section that is left out therefore leaves no gap behind.
QWidget* note(const QString& text, std::function<QColor()> color, int top, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, 0);
    layout->addWidget(new KeltoTextBlock(text, kNote, std::move(color), holder));
    return holder;
}

}  // namespace

ExecutionEvidenceView::ExecutionEvidenceView(const ExecutionEntry& entry, ConversationOpeners* openers, QWidget* parent)
    : QWidget(parent), m_sections(executionEvidenceSections(entry)) {
    setObjectName(QStringLiteral("execution-evidence"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto muted = [] { return KeltoColors::inkMuted(); };
    // Refers to the member, not to the constructor's argument, so sections() later returns the
    // same data the widgets were built from.
    const auto& s = m_sections;
    if (s.browserVisible)
        column->addWidget(
            note(localizedText("Visible browser · Open to inspect any time", "可见浏览器 · 可由你随时查看当前页面"),
                 muted, 8, this));
    if (s.verified)
        column->addWidget(
            note(localizedText("Verified against expected criteria", "结果已按明确条件验证"), muted, 8, this));
    if (!s.command.isEmpty())
        column->addWidget(new ExecutionCodeBox(localizedText("Command / Script", "命令 / 脚本"), s.command, this));
    if (!s.output.isEmpty())
        column->addWidget(new ExecutionCodeBox(localizedText("Output", "执行输出"), s.output, this));
    if (!s.diff.isEmpty()) {
        // The caption keeps a diff that was only asked for apart from one that is known to be
        // applied.
        const QString caption = s.diffApplied
                                    ? localizedText("Applied diff", "已应用的差异")
                                    : localizedText("Requested diff (unconfirmed)", "请求的差异（未确认应用）");
        column->addWidget(new ExecutionCodeBox(caption, s.diff, this));
    }
    // Tests for presence, so an exit code of 0 is shown too; only a missing one is left out.
    if (s.exitCode)
        column->addWidget(
            note(localizedText("Exit code", "退出码") + QStringLiteral(" · ") + *s.exitCode, muted, 8, this));
    if (!s.link.isEmpty()) {
        // The handler runs long after the constructor has returned, so it captures its own copy of
        // the link.
        const QString link = s.link;
        // Created without a parent: adding it to the holder's layout below makes the holder its
        // parent and owner.
        auto* open = new KeltoTextAction(
            localizedText("Open source", "打开来源") + QStringLiteral(" · ") + s.linkHost,
            openers ? std::function<void()>([openers, link] { openers->openLink(link); }) : std::function<void()>());
        open->setObjectName(QStringLiteral("execution-open-source"));
        open->setAccessibleName(open->label());
        auto* holder = new QWidget(this);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 6, 0, 0);
        row->addWidget(open, 0, Qt::AlignLeft);
        column->addWidget(holder);
    }
    if (s.textSource) {
        const QString line = S::isEn() ? QStringLiteral("Image processing · ") + *s.textSource
                                       : QString::fromUtf8("图像处理 · ") + *s.textSource +
                                             QString::fromUtf8("（获取图片不等于理解像素）");
        // Uses the dim ink, unlike the notes above, which use the muted one.
        column->addWidget(note(
            line, [] { return KeltoColors::inkDim(); }, 8, this));
    }
    // Our own folded row in place of a stock expansion tile.
    m_technicalRow = new ExecutionProcessRow(localizedText("Technical details", "技术详情"), this);
    m_technicalRow->setObjectName(QStringLiteral("execution-technical-details"));
    // Matches the initial false of m_technicalOpen and of the fold below. All three must start
    // alike, or the first tap would leave row and fold in different states.
    m_technicalRow->setExpanded(false);
    const QString details = s.technicalDetails;
    // The fold gets a function that builds the box, not the box itself, so the text widget need
    // not exist while the fold is closed. The details are captured by value because the function
    // can run after the constructor.
    m_technicalFold = new ProcessFold(
        false,
        [details] { return new ExecutionCodeBox(localizedText("Parameters & evidence", "参数与返回证据"), details); },
        this);
    // The flag is flipped first and then handed to both widgets, so the row and the fold can't
    // drift apart.
    m_technicalRow->setOnTap([this] {
        m_technicalOpen = !m_technicalOpen;
        m_technicalRow->setExpanded(m_technicalOpen);
        m_technicalFold->setExpanded(m_technicalOpen);
    });
    // Row and fold share one holder, which puts 8 px above the pair and nothing between them.
    auto* technical = new QWidget(this);
    auto* technicalColumn = new QVBoxLayout(technical);
    technicalColumn->setContentsMargins(0, 8, 0, 0);
    technicalColumn->setSpacing(0);
    technicalColumn->addWidget(m_technicalRow);
    technicalColumn->addWidget(m_technicalFold);
    column->addWidget(technical);
}

}  // namespace kelto
