#pragma once

// The sidebars' search field (32 high) with a clear button while it holds
// text. Escape is reported, for the layouts that close their search on it.

#include <QWidget>

#include <functional>

class QLineEdit;

namespace kelto {

class SidebarGlyphButton;

class SidebarSearchBox : public QWidget {
    Q_OBJECT
public:
    SidebarSearchBox(const QString& name, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    // The shell's text; the field follows it unless it already holds it.
    void setText(const QString& text);
    QString text() const;
    QLineEdit* field() const { return m_field; }
    SidebarGlyphButton* clearButton() const { return m_clear; }
    void setOnEscape(std::function<void()> onEscape) { m_onEscape = std::move(onEscape); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_field;
    SidebarGlyphButton* m_clear;
    std::function<void(const QString&)> m_onChanged;
    std::function<void()> m_onEscape;
};

}  // namespace kelto
