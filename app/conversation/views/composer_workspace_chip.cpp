/*
 * Shows a folder glyph and a workspace path's label on a tinted chip, cutting the label with an
 * ellipsis when space is short. An ink well covers the whole chip and takes the taps, while the
 * chip paints the background, glyph and text itself. Both construction and later changes go
 * through update(), which refreshes the label, accessible name, tooltip and size together.
 */
#include "app/conversation/views/composer_workspace_chip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/accounts/storage_paths.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/ui/workspace_folder_label.h"
#include "engine/text.h"

namespace kelto {

using colormath::withAlpha;

namespace {
// Left to right the chip holds pad, glyph, gap, text and pad, so everything but the text takes 9 +
// 13 + 6 + 9 = 37 px.
constexpr int kPad = 9, kGlyph = 13, kGap = 6;
constexpr KeltoTextStyle kTextStyle{12, 400, 1.2};
}  // namespace

QString ComposerWorkspaceChip::folderName(const QString& path) {
    return workspacefolder::folderName(path, &isDefaultWorkspacePath);
}

QString ComposerWorkspaceChip::displayPath(const QString& path) {
    return workspacefolder::displayPath(path, &isDefaultWorkspacePath);
}

ComposerWorkspaceChip::ComposerWorkspaceChip(const QString& path, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("composer-workspace-chip"));
    m_well = new KeltoInkWell(this);
    m_well->setFocusPolicy(Qt::TabFocus);
    m_well->radius = 6;
    m_well->hoverColor = [] { return KeltoColors::inkWellHover(); };
    // Looks up m_onTap at the moment of the tap, so update() can swap the callback without
    // touching the well.
    m_well->onTap = [this] {
        if (m_onTap) m_onTap();
    };
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Comes after the well is made, because update() writes the name and tooltip to it.
    update(path, std::move(onTap));
}

void ComposerWorkspaceChip::update(const QString& path, std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    // The new callback is already stored by now, so an unchanged path skips only the visual work.
    // The m_shown test lets the first call through even when the path is empty and so equals the
    // initial m_path.
    if (path == m_path && !m_shown.isEmpty()) return;
    m_path = path;
    m_shown = displayPath(path);
    m_well->setAccessibleName(m_shown);
    KeltoTooltip::attach(m_well, tooltip());
    updateGeometry();
    // Qualified because this class's own update() hides the repaint request of the base class.
    QWidget::update();
}

QString ComposerWorkspaceChip::tooltip() const {
    const QString trimmed = text::trimmed(m_path);
    return trimmed.isEmpty() ? QStringLiteral("Kelto 工作区") : trimmed;
}

QSize ComposerWorkspaceChip::sizeHint() const {
    const double text =
        QFontMetricsF(KeltoFonts::text(kTextStyle.pixelSize, kTextStyle.weight)).horizontalAdvance(m_shown);
    // Rounds up so a fraction of a pixel doesn't cut the label: text 100.2 wide gives 137.2, hence
    // 138.
    return {int(std::ceil(2 * kPad + kGlyph + kGap + text)), kHeight};
}

QSize ComposerWorkspaceChip::minimumSizeHint() const { return {2 * kPad + kGlyph + kGap + 24, kHeight}; }

void ComposerWorkspaceChip::resizeEvent(QResizeEvent*) { m_well->setGeometry(rect()); }

void ComposerWorkspaceChip::paintEvent(QPaintEvent*) {
    const bool dark = colormath::isDark(KeltoColors::paper());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, {QRectF(rect()), 6, withAlpha(KeltoColors::ink(), dark ? 0.07 : 0.05)});
    KeltoIcon::paintGlyph(p, QRectF(kPad, (height() - kGlyph) / 2.0, kGlyph, kGlyph), IconGlyph::lucide(0xE0D7), kGlyph,
                          KeltoColors::inkDim());
    const QFont font = KeltoFonts::text(kTextStyle.pixelSize, kTextStyle.weight);
    const double x = kPad + kGlyph + kGap;
    // At the minimum width of 61 the text starts at 28 and has 24 px left; a narrower chip gets 0
    // rather than a negative width.
    const double room = std::max(0.0, width() - x - kPad);
    p.setFont(font);
    p.setPen(KeltoColors::inkMuted());
    const QString text = QFontMetricsF(font).elidedText(m_shown, Qt::ElideRight, room);
    // The baseline comes from the full label, so it doesn't depend on where the text was cut.
    p.drawText(QPointF(x, SlidingPillContent::baselineFor(m_shown, kTextStyle, height())), text);
}

}  // namespace kelto
