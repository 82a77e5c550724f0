#pragma once

// The card above the composer's box while a run waits for the user's
// permission, or hands the browser over to the user: a badge, the title and
// detail, the answer buttons and their shortcut hint. The composer places it
// and handles the keys; the card handles none.

#include <QWidget>

#include <functional>

namespace kelto {

class KeltoButtonBase;
class KeltoTextBlock;

class PermissionOverlay : public QWidget {
    Q_OBJECT
public:
    // A request with this exact title is a browser hand-off.
    static QString browserHandoffTitle();

    PermissionOverlay(const QString& title, const QString& detail, std::function<void()> onAllow,
                      std::function<void()> onDeny, std::function<void()> onSupplement, QWidget* parent = nullptr);

    bool isBrowserHandoff() const { return m_handoff; }
    QString hintText() const;
    // The answer buttons, left to right.
    QList<KeltoButtonBase*> buttons() const { return m_buttons; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_handoff;
    QWidget* m_badge;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_detail;
    KeltoTextBlock* m_hint;
    QList<KeltoButtonBase*> m_buttons;
    QWidget* m_shadow = nullptr;
};

}  // namespace kelto
