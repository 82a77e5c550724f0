/*
 * Shows a single process entry as a state mark beside a column of text, detail and command, and
 * plays a short fade and slide on creation. The constructor builds the parts; setEntry() later
 * compares old and new state to decide whether the text widget can be updated or must be replaced,
 * then lays out the extras again. At most one of the three text widgets exists at a time. It has
 * to be the column's first item, because rebuildExtras() keeps item 0 and clears everything after
 * it.
 */
#include "app/conversation/views/process_stream_line.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/conversation/views/chunk_wave_text.h"
#include "app/conversation/views/process_command_status_line.h"
#include "app/conversation/views/process_entry_leading.h"
#include "app/conversation/views/process_text_layout.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

// The detail under a line: 12 px, at most two lines with an ellipsis.
class ProcessDetailText final : public QWidget {
public:
    ProcessDetailText(const QString& text, QWidget* parent)
        : QWidget(parent), m_layout(text, KeltoFonts::text(12, 400), 12 * 1.42, 2) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text);
        setObjectName(QStringLiteral("process-line-detail"));
    }
    void setText(const QString& text) {
        if (text == m_layout.text()) return;
        m_layout.setText(text);
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const int w = int(std::ceil(m_layout.naturalWidth()));
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    // The same half pixel of extra width is added in paintEvent(), so measuring and painting wrap
    // alike and can share one cached layout. Lines are 12 × 1.42 = 17.04 px tall, so one line
    // reports 18 px and two report 35.
    int heightForWidth(int width) const override { return int(std::ceil(m_layout.heightFor(width + 0.5))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_layout.paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0),
                       colormath::withAlpha(KeltoColors::inkFaint(), 0.9));
    }

private:
    ProcessTextLayout m_layout;
};

constexpr KeltoTextStyle kPlainStyle{12, 300, 1.3};

}  // namespace

// Index 0 gives 160 ms, 3 gives 220, 5 and above 260; a negative index counts as 0.
int ProcessStreamLine::entranceDurationMs(int index) { return std::clamp(index, 0, 5) * 20 + 160; }

ProcessStreamLine::ProcessStreamLine(const ProcessStreamEntry& entry, int index, bool live, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_live(live), m_entrance(entranceDurationMs(index)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 4);
    outer->setSpacing(8);
    auto* leadingBox = new QVBoxLayout;
    leadingBox->setContentsMargins(0, 2, 0, 0);
    m_leading = new ProcessEntryLeading(entry, isActive(), this);
    leadingBox->addWidget(m_leading);
    leadingBox->addStretch(1);
    outer->addLayout(leadingBox);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    outer->addLayout(m_column, 1);
    rebuildText();
    rebuildExtras();

    connect(&m_entrance, &KeltoAnimationController::valueChanged, this, [this] { applyEntrance(); });
    if (desktopappearance::reduceMotion()) {
        m_entrance.setValue(1);
    } else {
        // Puts the starting look in place before the animation takes its first step.
        applyEntrance();
        m_entrance.forward();
    }
}

ProcessStreamLine::~ProcessStreamLine() = default;

double ProcessStreamLine::entrance() const { return motion::kEaseOutCubic.transform(m_entrance.value()); }

void ProcessStreamLine::applyEntrance() {
    const double eased = entrance();
    KeltoMotionEffect::Look look;
    look.opacity = eased;
    look.offset = QPointF(0, 0.08 * height() * (1 - eased));
    // At rest the effect switches itself off.
    KeltoMotionEffect::on(this)->setLook(look);
}

void ProcessStreamLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The slide is a share of the line's own height.
    if (m_entrance.value() < 1) applyEntrance();
}

void ProcessStreamLine::setEntry(const ProcessStreamEntry& entry, bool live) {
    // Both states must be read before m_entry and m_live are overwritten, as isActive() is
    // computed from them.
    const bool wasThinking = m_entry.kind == ProcessStreamEntryKind::thinking;
    const bool wasActive = isActive();
    m_entry = entry;
    m_live = live;
    m_leading->setEntry(entry, isActive());
    const bool thinking = entry.kind == ProcessStreamEntryKind::thinking;
    // A thinking entry keeps its widget when it finishes, while any other line swaps wave text for
    // plain text and so needs a new widget. A change to or from thinking needs one too.
    if (thinking != wasThinking || (!thinking && wasActive != isActive())) {
        rebuildText();
    } else if (thinking) {
        m_thinking->setEntry(entry);
    } else if (m_wave) {
        m_wave->setText(entry.text);
    } else if (m_plain) {
        m_plain->setText(entry.text);
    }
    rebuildExtras();
}

void ProcessStreamLine::rebuildText() {
    for (QWidget* old :
         {static_cast<QWidget*>(m_wave), static_cast<QWidget*>(m_plain), static_cast<QWidget*>(m_thinking)}) {
        // Deletion clears the guarded pointer and takes the widget out of the column, so the new
        // text can go in at index 0.
        if (old) delete old;
    }
    QWidget* text = nullptr;
    if (m_entry.kind == ProcessStreamEntryKind::thinking) {
        text = m_thinking = new ThinkingProcessText(m_entry, this);
    } else if (isActive()) {
        text = m_wave = new ChunkWaveText(m_entry.text, KeltoColors::inkDim(), this);
    } else {
        text = m_plain = new KeltoTextBlock(
            m_entry.text, kPlainStyle, [] { return colormath::withAlpha(KeltoColors::inkFaint(), 0.82); }, this);
    }
    text->setObjectName(QStringLiteral("process-line-text"));
    m_column->insertWidget(0, text);
}

void ProcessStreamLine::rebuildExtras() {
    // The column after the text: [gap 3, detail] [gap 6, command].
    while (m_column->count() > 1) {
        QLayoutItem* item = m_column->takeAt(1);
        // Deletes only the layout item; the detail and command widgets live on and are added again
        // below, keeping their state.
        delete item;
    }
    if (!m_entry.detail.isEmpty()) {
        if (!m_detail) m_detail = new ProcessDetailText(m_entry.detail, this);
        static_cast<ProcessDetailText*>(m_detail.data())->setText(m_entry.detail);
        m_column->addSpacing(3);
        m_column->addWidget(m_detail);
    } else if (m_detail) {
        // The guarded pointer turns null with the delete, so a later detail is built afresh.
        delete m_detail;
    }
    if (!m_entry.command.isEmpty()) {
        if (!m_command) {
            m_command = new ProcessCommandStatusLine(m_entry.command, m_entry.done, m_entry.failed, this);
            m_command->setObjectName(QStringLiteral("process-command-line"));
        } else {
            m_command->setState(m_entry.command, m_entry.done, m_entry.failed);
        }
        m_column->addSpacing(6);
        m_column->addWidget(m_command);
    } else if (m_command) {
        delete m_command;
    }
}

}  // namespace kelto
