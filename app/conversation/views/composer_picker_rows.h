#pragma once

// The pieces the composer's picker menus are made of: a row, a section
// label with its trailing text, a divider, a note, and the skill
// explanation bubble.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/icon_glyph.h"
#include "app/ui/views/kelto_theme.h"

namespace kelto {

// One row: an icon, a title, optionally a detail (under the title, or
// beside it in a wide row), an alias ("/command"), a checked or an arrow
// mark. Rows never take focus: the keys stay in the composer's field.
class ComposerPickerRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Content {
        IconGlyph icon;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> alias;
        bool checked = false;
        bool arrow = false;
        bool twoLines = false;
        bool inlineDetail = false;
        std::optional<int> rowHeight;
    };
    // `onTap` null: the row is disabled.
    ComposerPickerRow(Content content, std::function<void()> onTap, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Called when the pointer enters and leaves the row (a disabled one too).
    std::function<void()> onEnter;
    std::function<void()> onLeave;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Content m_content;
    bool m_active = false;
    bool m_hover = false;
};

// A menu's label: the text on the left, the trailing text on the right, or
// on a second run when both do not fit.
class ComposerPickerLabel : public QWidget {
    Q_OBJECT
public:
    ComposerPickerLabel(const QString& text, const QString& trailing, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fitsOneRun(double width) const;
    QString m_text;
    QString m_trailing;
};

class ComposerPickerDivider : public QWidget {
    Q_OBJECT
public:
    explicit ComposerPickerDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 9}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A wrapped note in `inkMuted` at 12.
class ComposerPickerNote : public QWidget {
    Q_OBJECT
public:
    ComposerPickerNote(const QString& text, int padding, double lineHeight, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_padding;
    KeltoTextStyle m_style;
};

// The explanation bubble of a skill row: name, line break, summary, in
// the composer's text look on the paper colour, at most `maxWidth` wide.
QWidget* makeComposerSkillHintBubble(const QString& text, int maxWidth);

}  // namespace kelto
