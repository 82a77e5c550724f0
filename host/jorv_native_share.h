#pragma once
// One presentation of the sharing picker for a text: a small in-window menu
// of the host ("拷贝", "邮件") and its single answer, the first of
// "completed", "failed", "cancelled" (dismissed, or a new binding) and
// "unknown" (180 s without a result).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "engine/clock.h"

#include <QFrame>

class QWidget;

namespace kelto {

// The e-mail composer: the program and the arguments before the text.
struct JorvShareMailer {
    QString program = QStringLiteral("xdg-email");
    QStringList arguments = {QStringLiteral("--body")};
};

class JorvNativeShare : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kGiveUpMs = 180'000;

    using Mailer = JorvShareMailer;

    JorvNativeShare(QString text, std::function<void(QString status)> reply, Mailer mailer = {});
    ~JorvNativeShare() override;

    // Shows the menu over `view`, anchored at its horizontal middle, 48 px
    // above its bottom edge, opening upwards; starts the give-up timer.
    void present(QWidget* view);
    // Answers once; later calls do nothing.
    void finish(const QString& status);

    std::function<void()> onFinish;

    QFrame* menu() const { return m_menu.data(); }
    bool answered() const { return !m_reply; }
    // The point the menu is anchored at, in the view's coordinates.
    static QPoint anchor(const QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void copy();
    void mail();
    void closeMenu();

    QString m_text;
    std::function<void(QString)> m_reply;
    Mailer m_mailer;
    QPointer<QFrame> m_menu;
    QPointer<QWidget> m_window;
    Timer m_timer;
};

}  // namespace kelto
