#pragma once

// The composer's text field: a plain-text editor that mirrors the host's
// ComposerTextController both ways (text, selection, and the range an input
// method composes), hands every key press to the composer first, turns the
// paste shortcut into the composer's attachment paste and shows the pointer
// context menu as a route with "粘贴" in place of the plain paste.

#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/ui/composer_text_controller.h"
#include "app/ui/composer_text_value.h"

class QPainter;
class QTextLayout;

namespace kelto {

class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    // True when the composer handled the key.
    using KeyHandler = std::function<bool(QKeyEvent*)>;

    explicit ComposerField(ComposerTextController* controller, QWidget* parent = nullptr);
    ~ComposerField() override;

    void setController(ComposerTextController* controller);
    ComposerTextController* controller() const { return m_controller; }
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    void setPasteHandler(std::function<void()> handler) { m_pasteHandler = std::move(handler); }
    // The hint of the empty field, also its accessible name.
    void setHint(const QString& hint);
    QString hint() const { return m_hint; }

    // The field's value as an editing value (the preedit is not text).
    ComposerTextValue currentValue() const;
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // The clipboard's text, pasted as plain text.
    void pasteText();
    // The context menu's rows for the field's state now.
    QList<QString> contextMenuValues() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseWrapping();
    void chooseWrappingFor(const QString& text);
    void pushToController();
    void pullFromController();
    void commitComposition();
    void runContextAction(const QString& value);

    QPointer<ComposerTextController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    KeyHandler m_keyHandler;
    std::function<void()> m_pasteHandler;
    QString m_preedit;
    bool m_syncing = false;

    // The hint as Qt's placeholder draws it (a wrapped drawText), laid out
    // once per text, font and width instead of on every paint.
    struct HintLayout {
        QString text;
        QFont font;
        int dpi = 0;
        double width = -1;
        double height = -1;
        // The widest line and the lines' height.
        double natural = 0;
        double linesHeight = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    void paintHint(QPainter& painter, const QRectF& rect);
    QString m_hint;
    HintLayout m_hintLayout;
};

}  // namespace kelto
