/*
 * Builds the row from left to right: add, permission mode, next-turn chip, a stretch, model,
 * reasoning level, voice and last the trailing action. Everything but the trailing action is made
 * once in the constructor and refreshed by update(). The trailing action is replaced by
 * rebuildTrailing(), and only when a value that shapes it has changed. Its buttons look up the
 * call-backs through the row at the time of the tap, so new call-backs reach buttons that stay.
 */
#include "app/conversation/views/composer_control_row.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "app/conversation/views/composer_action_cluster.h"
#include "app/conversation/views/composer_primary_button.h"
#include "app/conversation/views/composer_run_config_menu.h"
#include "app/conversation/views/model_menu.h"
#include "app/conversation/views/reasoning_level_menu.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

using colormath::withAlpha;
using composerrules::TrailingAction;

namespace {

// Half the 34 px height, which makes the pill's ends full half circles.
constexpr double kPillRadius = 17;

// A 34 px pill with a text (and, for the primary one, the send glyph).
class PillButton : public QAbstractButton {
public:
    // Stop and secondary share the outlined drawing and differ in font size and padding; primary
    // is filled and carries the glyph.
    enum class Look { stop, secondary, primary };

    PillButton(Look look, const QString& text, const QString& name, const QString& tooltip, std::function<void()> onTap,
               QWidget* parent = nullptr)
        : QAbstractButton(parent), m_look(look), m_text(text) {
        setAccessibleName(name);
        KeltoTooltip::attach(this, tooltip);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
        // The width is fixed here from the same font, padding and glyph room that paintEvent uses,
        // so the two must change together. A 50 px text gives 26 + 50 = 76 for stop, 20 + 50 = 70
        // for secondary and 26 + 50 + 17 = 93 for primary.
        const QFontMetricsF fm(font());
        const double padding = look == Look::secondary ? 10 : 13;
        double width = 2 * padding + fm.horizontalAdvance(m_text);
        if (look == Look::primary) width += 4 + 13;
        setFixedSize(int(std::ceil(width)), ComposerControlRow::kHeight);
    }

protected:
    // Hides QWidget::font(), so measuring and painting both take the font from m_look; m_look must
    // be set before the constructor measures.
    QFont font() const {
        return m_look == Look::primary ? KeltoFonts::text(12.5, 600)
                                       : KeltoFonts::text(m_look == Look::stop ? 12.5 : 12, 500);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool enabled = isEnabled();
        QColor textColor;
        // Disabled shows differently by look: primary fades its fill and keeps its text colour,
        // while the outlined looks keep their border and dim the text.
        if (m_look == Look::primary) {
            KeltoBoxPainter::paint(p, {QRectF(rect()), kPillRadius,
                                       enabled ? KeltoColors::skyDeep() : withAlpha(KeltoColors::inkFaint(), 0.25)});
            textColor = KeltoColors::onAccent();
        } else {
            KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), kPillRadius, Qt::transparent,
                                                              withAlpha(KeltoColors::inkFaint(), 0.26)));
            textColor = enabled ? KeltoColors::inkMuted() : KeltoColors::inkDim();
        }
        const QFont f = font();
        const KeltoTextStyle style{int(std::lround(f.pixelSize())), f.weight(), 1.1};
        const double padding = m_look == Look::secondary ? 10 : 13;
        p.setFont(f);
        p.setPen(textColor);
        // drawText with a point takes the baseline, not the top edge, hence the computed y.
        p.drawText(QPointF(padding, SlidingPillContent::baselineFor(m_text, style, height())), m_text);
        if (m_look == Look::primary) {
            // The glyph starts 4 px after the text: with a 50 px text at 13 + 50 + 4 = 67, it ends
            // at 80 and leaves the same 13 px padding in the 93 px pill.
            const double x = padding + QFontMetricsF(f).horizontalAdvance(m_text) + 4;
            KeltoIcon::paintGlyph(p, QRectF(x, (height() - 13) / 2.0, 13, 13), IconGlyph::lucide(0xE0A1), 13,
                                  KeltoColors::onAccent());
        }
    }

private:
    Look m_look;
    QString m_text;
};

// "下轮生效": the run goes on with its start configuration.
class NextTurnChip : public QWidget {
public:
    explicit NextTurnChip(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-next-turn-hint"));
        const QString tip = QStringLiteral("当前任务仍按启动时配置执行，此修改将在下一轮生效");
        setAccessibleName(QStringLiteral("下轮生效"));
        KeltoTooltip::attach(this, tip);
        const QFontMetricsF fm(KeltoFonts::text(12, 500));
        // The 14 is 7 px on either side, matching the x at which paintEvent draws. The height is
        // 12 * 1.1 + 6 = 19.2, rounded up to 20.
        setFixedSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("下轮生效")) + 14)),
                     int(std::ceil(12 * 1.1 + 6)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, {QRectF(rect()), height() / 2.0, withAlpha(KeltoColors::ink(), 0.06)});
        p.setFont(KeltoFonts::text(12, 500));
        p.setPen(KeltoColors::inkMuted());
        const QString text = QStringLiteral("下轮生效");
        p.drawText(QPointF(7, SlidingPillContent::baselineFor(text, {12, 500, 1.1}, height())), text);
    }
};

}  // namespace

// The menus and the voice button get their values on construction; the closing update() sets what
// is left, the labels, the chip's visibility and the first trailing action.
ComposerControlRow::ComposerControlRow(const ComposerInputs& inputs, const ComposerCallbacks& callbacks, State state,
                                       QWidget* parent)
    : QWidget(parent), m_callbacks(callbacks), m_state(std::move(state)) {
    setObjectName(QStringLiteral("composer-control-row"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // Created without a parent, like the other items; adding it to the row's layout makes the row
    // its owner.
    m_add = new KeltoInkWell;
    m_add->setObjectName(QStringLiteral("composer-add-action"));
    m_add->radius = 4;
    m_add->hoverColor = [] { return KeltoColors::inkWellHover(); };
    m_add->setFixedSize(24, 24);
    m_add->setFocusPolicy(Qt::TabFocus);
    auto* addLayout = new QHBoxLayout(m_add);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(new KeltoGlyphBox(IconGlyph::lucide(0xE13D), 16, 24, [] { return KeltoColors::inkMuted(); }));
    // Reads m_state at the tap, so update() can swap onAdd without touching the button.
    m_add->onTap = [this] {
        if (m_state.onAdd) m_state.onAdd();
    };
    row->addWidget(m_add);

    m_runConfig = new ComposerRunConfigMenu(inputs.permissionMode, m_callbacks.onPermissionModeChanged);
    row->addWidget(m_runConfig);
    m_nextTurn = new NextTurnChip;
    row->addWidget(m_nextTurn);
    // Takes up the spare width, which keeps the model menu and all that follows at the right edge.
    row->addStretch(1);

    m_model = new ModelMenu(inputs.selectedModel, inputs.models, m_callbacks.onModelPick);
    row->addWidget(m_model);
    m_reasoning = new ReasoningLevelMenu(inputs.reasoningLevel, m_callbacks.onReasoningPick, inputs.reasoningLevels,
                                         inputs.reasoningRecord);
    row->addWidget(m_reasoning);
    m_voice = new ComposerActionCluster(inputs.voiceListening, inputs.busy, m_callbacks.onToggleVoice);
    row->addWidget(m_voice);
    update(inputs, callbacks, m_state);
}

void ComposerControlRow::update(const ComposerInputs& inputs, const ComposerCallbacks& callbacks, State state) {
    m_callbacks = callbacks;
    // Must be worked out before m_state is overwritten below, or the old and new trailing would
    // always compare equal. The other two members hold what the present action was built with:
    // when preparingImages turns true, for example, the action is rebuilt, while a new onSubmit
    // alone leaves it standing.
    const bool trailingChanged = !m_built || state.trailing != m_state.trailing ||
                                 inputs.enterInterrupts != m_enterInterrupts ||
                                 inputs.preparingImages != m_pairDisabled;
    m_state = std::move(state);
    m_interrupt = m_state.onInterrupt;
    const QString addLabel = S::isEn() ? QStringLiteral("Add") : QStringLiteral("添加");
    m_add->setAccessibleName(addLabel);
    KeltoTooltip::attach(m_add, addLabel);
    m_runConfig->update(inputs.permissionMode, m_callbacks.onPermissionModeChanged);
    m_nextTurn->setVisible(m_state.isChat && inputs.configPendingNextTurn);
    // On the first pass these three have just been constructed from the same inputs.
    if (m_built) {
        m_model->update(inputs.selectedModel, inputs.models, m_callbacks.onModelPick);
        m_reasoning->update(inputs.reasoningLevel, m_callbacks.onReasoningPick, inputs.reasoningLevels,
                            inputs.reasoningRecord);
        m_voice->update(inputs.voiceListening, inputs.busy, m_callbacks.onToggleVoice);
    }
    // Has to follow the assignment of m_state, since the rebuild reads the new trailing from it.
    if (trailingChanged) rebuildTrailing(inputs);
    m_built = true;
}

void ComposerControlRow::rebuildTrailing(const ComposerInputs& inputs) {
    // Later: the old action may be the one whose tap led here.
    if (m_trailing) {
        // A hidden widget takes no room in the layout, so the old action does not stand beside the
        // new one until the deferred deletion happens.
        m_trailing->hide();
        m_trailing->deleteLater();
    }
    // Needed for the none case, which returns without setting it; otherwise the next rebuild would
    // hide and delete the old widget again.
    m_trailing = nullptr;
    m_enterInterrupts = inputs.enterInterrupts;
    m_pairDisabled = inputs.preparingImages;
    // Becomes null when the row is destroyed; each closure holds its own copy and tests it before
    // reaching for a call-back.
    QPointer<ComposerControlRow> self(this);
    auto stop = [self] {
        if (self && self->m_callbacks.onCancelRun) self->m_callbacks.onCancelRun();
    };
    auto submit = [self] {
        if (self && self->m_callbacks.onSubmit) self->m_callbacks.onSubmit();
    };
    auto interrupt = [self] {
        if (self && self->m_interrupt) self->m_interrupt();
    };
    // Borrows stop by reference, so it may only be called within this function; the pill it makes
    // keeps its own copy of stop.
    auto stopPill = [&stop] {
        auto* pill = new PillButton(PillButton::Look::stop, QStringLiteral("暂停"), QStringLiteral("暂停"),
                                    QStringLiteral("暂停当前任务"), stop);
        pill->setObjectName(QStringLiteral("composer-stop-action"));
        return pill;
    };
    switch (m_state.trailing) {
        // Returns rather than breaks, because there is no widget to add to the layout below.
        case TrailingAction::none: return;
        case TrailingAction::send: {
            m_trailing = new ComposerPrimaryButton([self, submit] {
                // Tested at the tap: a change of sendHeld alone does not rebuild the button, yet a
                // held send is ignored at once.
                if (self && !self->m_state.sendHeld) submit();
            });
            break;
        }
        case TrailingAction::stop: m_trailing = stopPill(); break;
        case TrailingAction::stopAndRunningPair: {
            auto* cluster = new QWidget;
            cluster->setObjectName(QStringLiteral("composer-running-actions"));
            auto* row = new QHBoxLayout(cluster);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(stopPill());
            const composerrules::RunningPair pair = composerrules::runningPair(inputs.enterInterrupts);
            // Secondary comes before primary, so the filled pill ends up rightmost, after stop.
            for (const auto& [pill, look] : {std::pair{pair.secondary, PillButton::Look::secondary},
                                             std::pair{pair.primary, PillButton::Look::primary}}) {
                // The two closures have different types, so one is wrapped in std::function to
                // give the conditional a common type.
                auto* button = new PillButton(look, pill.text, pill.text, pill.tooltip,
                                              pill.interrupts ? std::function<void()>(interrupt) : submit);
                button->setObjectName(pill.key);
                // Applies to the pair only, so the run can still be stopped while images are
                // prepared. It is set just here, which is why update() rebuilds when
                // preparingImages changes.
                button->setEnabled(!inputs.preparingImages);
                row->addWidget(button);
            }
            m_trailing = cluster;
            break;
        }
    }
    // The cast relies on the constructor having installed a QHBoxLayout. Appending puts the action
    // after the voice button on every rebuild and hands its ownership to the row.
    static_cast<QHBoxLayout*>(layout())->addWidget(m_trailing);
}

}  // namespace kelto
