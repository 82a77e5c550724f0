#include "app/conversation/views/composer_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

#include "app/conversation/views/composer_height.h"
#include "app/ui/color_math.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/menu_choice.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_context_menu.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

QString pick(const char* zh, const char* en) { return QString::fromUtf8(S::isEn() ? en : zh); }

bool isEnter(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// Qt's word-or-anywhere wrapping looks for a word boundary again for every
// line, which takes tens of seconds over a long run without one (a pasted
// key or encoded file); such a draft wraps anywhere instead.
constexpr qsizetype kLongestWord = 2048;

bool hasLongRun(const QString& text) {
    qsizetype run = 0;
    for (const QChar ch : text) {
        run = ch.isSpace() ? 0 : run + 1;
        if (run >= kLongestWord) return true;
    }
    return false;
}

}  // namespace

ComposerField::~ComposerField() = default;

ComposerField::ComposerField(ComposerTextController* controller, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("composer-native-input"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setCursorWidth(2);
    setAcceptDrops(false);  // files dropped on the field go to the composer
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    setFont(KeltoTextBlock::fontOf(kComposerTextStyle));
    // The theme's field sheet pads and frames fields; this one has neither.
    setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; padding: 0px; background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, KeltoColors::inkDim());
    pal.setColor(QPalette::Text, KeltoColors::ink());
    setPalette(pal);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::chooseWrapping);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::pushToController);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ComposerField::pushToController);
    connect(this, &QPlainTextEdit::selectionChanged, this, &ComposerField::pushToController);
    setController(controller);
}

void ComposerField::setController(ComposerTextController* controller) {
    if (controller == m_controller) return;
    disconnect(m_controllerConnection);
    m_controller = controller;
    if (m_controller)
        m_controllerConnection =
            connect(m_controller, &ComposerTextController::changed, this, &ComposerField::pullFromController);
    pullFromController();
}

void ComposerField::setHint(const QString& hint) {
    if (hint == m_hint) return;
    // Not Qt's placeholder: the field paints the hint itself (paintHint).
    m_hint = hint;
    if (document()->isEmpty()) viewport()->update();
    // Qt does not expose a multi-line field's placeholder: the hint names it.
    setAccessibleName(hint);
}

void ComposerField::paintEvent(QPaintEvent* event) {
    const QTextLayout* first = document()->firstBlock().layout();
    if (!m_hint.isEmpty() && document()->isEmpty() && (!first || first->preeditAreaText().isEmpty())) {
        // Beneath the caret, as Qt's placeholder.
        QPainter painter(viewport());
        painter.setPen(palette().placeholderText().color());
        painter.setClipRect(event->rect());
        const int margin = int(document()->documentMargin());
        paintHint(painter, QRectF(viewport()->rect().adjusted(margin, margin, 0, 0)));
    }
    QPlainTextEdit::paintEvent(event);
}

// What `drawText(rect, Qt::AlignTop | Qt::TextWordWrap, hint)` draws, from a
// kept layout: a resize frame paints the field at a new width each time and
// Qt's call shapes and wraps the whole hint again (half a million
// instructions for the Chinese hint).
void ComposerField::paintHint(QPainter& painter, const QRectF& rect) {
    QString text = m_hint;
    const bool plain = painter.layoutDirection() == Qt::LeftToRight && !text.contains(QChar(0x9c));
    if (!plain) {
        painter.drawText(rect, Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    HintLayout& kept = m_hintLayout;
    const QFont font = painter.font();
    const int dpi = painter.device()->logicalDpiY();
    const bool sameText = kept.layout && kept.text == m_hint && kept.font == font && kept.dpi == dpi;
    // One line that fits with room to spare is the same line at any width it fits.
    const bool oneLineFits =
        sameText && kept.layout->lineCount() == 1 && kept.natural + 1 < kept.width && kept.natural + 1 < rect.width();
    if (!(sameText && ((kept.width == rect.width() && kept.height == rect.height()) || oneLineFits))) {
        for (QChar& ch : text) {
            if (ch == u'\r' || ch == u'\t') ch = u' ';
            if (ch == u'\n') ch = QChar::LineSeparator;
        }
        kept.layout = std::make_unique<QTextLayout>(text, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        kept.layout->setTextOption(option);
        kept.layout->setCacheEnabled(true);
        const double leading = QFontMetricsF(font).leading();
        double height = -leading;
        double natural = 0;
        kept.layout->beginLayout();
        for (;;) {
            QTextLine line = kept.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(0.0, rect.width()));
            height += leading;
            // Lines on whole pixels, as Qt places them.
            height = std::ceil(height);
            line.setPosition(QPointF(0, height));
            // Unrounded, unlike QTextLine::height().
            height += line.ascent() + line.descent();
            natural = std::max(natural, line.naturalTextWidth());
            if (height >= rect.height()) break;
        }
        kept.layout->endLayout();
        kept.text = m_hint;
        kept.font = font;
        kept.dpi = dpi;
        kept.width = rect.width();
        kept.height = rect.height();
        kept.natural = natural;
        kept.linesHeight = height;
    }
    const bool clip = !rect.contains(QRectF(rect.topLeft(), QSizeF(kept.natural, kept.linesHeight)));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < kept.layout->lineCount(); ++i) kept.layout->lineAt(i).draw(&painter, rect.topLeft());
    if (clip) painter.restore();
}

ComposerTextValue ComposerField::currentValue() const {
    const QTextCursor cursor = textCursor();
    ComposerTextValue value{toPlainText(), cursor.anchor(), cursor.position(), -1, -1};
    if (!m_preedit.isEmpty()) {
        value.composingStart = cursor.position();
        value.composingEnd = cursor.position() + int(m_preedit.size());
    }
    return value;
}

void ComposerField::chooseWrapping() { chooseWrappingFor(toPlainText()); }

void ComposerField::chooseWrappingFor(const QString& text) {
    const QTextOption::WrapMode mode =
        hasLongRun(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode) setWordWrapMode(mode);
}

void ComposerField::pushToController() {
    if (m_syncing || !m_controller) return;
    m_syncing = true;
    m_controller->setValue(currentValue());
    m_syncing = false;
}

void ComposerField::pullFromController() {
    if (m_syncing || !m_controller) return;
    const ComposerTextValue& value = m_controller->value();
    const ComposerTextValue mine = currentValue();
    if (value.text == mine.text && value.selectionBase == mine.selectionBase &&
        value.selectionExtent == mine.selectionExtent)
        return;
    m_syncing = true;
    if (value.text != mine.text) {
        // Wrapping anywhere is set before a long run goes in; the usual
        // wrapping comes back (through textChanged) once it has gone.
        if (hasLongRun(value.text)) chooseWrappingFor(value.text);
        setPlainText(value.text);
    }
    QTextCursor cursor = textCursor();
    const int length = int(value.text.size());
    const int base = value.hasValidSelection() ? std::clamp(value.selectionBase, 0, length) : length;
    const int extent = value.hasValidSelection() ? std::clamp(value.selectionExtent, 0, length) : length;
    cursor.setPosition(base);
    cursor.setPosition(extent, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_syncing = false;
    // The controller may name an offset the text does not have: tell it
    // where the caret really went.
    if (currentValue() != value) pushToController();
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        if (m_pasteHandler)
            m_pasteHandler();
        else
            pasteText();
        return;
    }
    // Enter while an input method composes commits the composition and
    // sends nothing (the platform's input method usually takes the key
    // itself; without one the field commits).
    if (isEnter(event) && isComposing()) {
        event->accept();
        commitComposition();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool ComposerField::event(QEvent* event) {
    // Tab moves the focus on before keyPressEvent would see it; the
    // composer hears it first all the same (the picker closes on it).
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_keyHandler && m_keyHandler(key)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ComposerField::inputMethodEvent(QInputMethodEvent* event) {
    QPlainTextEdit::inputMethodEvent(event);
    m_preedit = event->preeditString();
    pushToController();
}

void ComposerField::commitComposition() {
    QGuiApplication::inputMethod()->commit();
    if (!isComposing()) return;
    QInputMethodEvent commit;
    commit.setCommitString(m_preedit);
    inputMethodEvent(&commit);
}

void ComposerField::pasteText() {
    if (isReadOnly()) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    if (hasLongRun(text)) chooseWrappingFor(text);
    insertPlainText(text);
}

QList<QString> ComposerField::contextMenuValues() const {
    QList<QString> values;
    const bool selected = textCursor().hasSelection();
    if (selected && !isReadOnly()) values << QStringLiteral("cut");
    if (selected) values << QStringLiteral("copy");
    if (!isReadOnly()) values << QStringLiteral("paste");
    if (!toPlainText().isEmpty()) values << QStringLiteral("selectAll");
    return values;
}

void ComposerField::contextMenuEvent(QContextMenuEvent* event) {
    QList<MenuChoice> items;
    for (const QString& value : contextMenuValues()) {
        MenuChoice item;
        item.value = value;
        if (value == QLatin1String("cut")) item.label = pick("剪切", "Cut");
        if (value == QLatin1String("copy")) item.label = pick("复制", "Copy");
        if (value == QLatin1String("paste")) item.label = QStringLiteral("粘贴");
        if (value == QLatin1String("selectAll")) item.label = pick("全选", "Select All");
        items << item;
    }
    QPointer<ComposerField> self(this);
    showKeltoContextMenu(items, this, event->globalPos(), [self](const QString& value) {
        if (self) self->runContextAction(value);
    });
    event->accept();
}

void ComposerField::runContextAction(const QString& value) {
    if (value == QLatin1String("cut")) cut();
    if (value == QLatin1String("copy")) copy();
    if (value == QLatin1String("selectAll")) selectAll();
    if (value == QLatin1String("paste")) {
        if (m_pasteHandler)
            m_pasteHandler();
        else
            pasteText();
    }
}

void ComposerField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (parentWidget()) parentWidget()->update();
}

void ComposerField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (parentWidget()) parentWidget()->update();
}

}  // namespace kelto
