/*
 * Passes text between a line edit and its owner, with callbacks for changes and Escape. User edits
 * and the clear button go out through the change callback, while setText comes in without calling
 * it. The box itself paints the frame and the glyph around the frameless, transparent field.
 */
#include "app/workbench/views/sidebar_search_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

SidebarSearchBox::SidebarSearchBox(const QString& name, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)) {
    setObjectName(name);
    setFixedHeight(32);
    m_field = new QLineEdit(this);
    m_field->setObjectName(name + QStringLiteral("-field"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(S::search());
    m_field->setAccessibleName(S::search());
    m_field->setFont(wbpaint::font(13));
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, KeltoColors::ink());
    pal.setColor(QPalette::PlaceholderText, KeltoColors::inkDim());
    m_field->setPalette(pal);
    m_field->installEventFilter(this);
    m_clear = new SidebarGlyphButton(wbglyph::kClose, wbtext::pick("清除", "Clear"), 22, 13, this);
    m_clear->setObjectName(name + QStringLiteral("-clear"));
    m_clear->hide();
    // textEdited is emitted for the user's edits only, so an owner that answers the callback with
    // setText starts no loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        if (m_onChanged) m_onChanged(text);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // clear() emits no textEdited, so the button has to be hidden and the empty text reported
        // here.
        m_field->clear();
        m_clear->hide();
        if (m_onChanged) m_onChanged(QString());
    });
}

void SidebarSearchBox::setText(const QString& text) {
    // Setting the same text again would move the cursor to the end, so an owner echoing what was
    // typed leaves the field alone.
    if (m_field->text() != text) m_field->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

QString SidebarSearchBox::text() const { return m_field->text(); }

bool SidebarSearchBox::eventFilter(QObject* watched, QEvent* event) {
    // The frame colour depends on the field's focus, but the box paints it, so the box must
    // repaint.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_onEscape) {
        m_onEscape();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarSearchBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At a width of 200 the field spans 30 to 172 and the clear button starts at 173.
    m_field->setGeometry(30, 4, width() - 30 - 28, height() - 8);
    m_clear->move(width() - 27, (height() - 22) / 2);
}

void SidebarSearchBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    wbpaint::fillRounded(p, QRectF(rect()), 8, KeltoColors::fieldSurface(),
                         m_field->hasFocus() ? KeltoColors::skyDeep() : wbpaint::alpha(KeltoColors::inkFaint(), 0.22));
    wbpaint::drawGlyph(p, QRectF(8, 0, 16, height()), wbglyph::kSearch, 14, KeltoColors::inkDim());
}

}  // namespace kelto
