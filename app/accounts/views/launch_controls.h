#pragma once

// The launch page's own controls: its buttons, links, fields, notices, step
// rows and pulsing dots. Colours come from the active palette when painting.

#include "app/ui/icon_glyph.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/clock.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace kelto {

class KeltoAnimation;
class KeltoAnimationController;
class KeltoTextBlock;

namespace launchstyle {

// 12 px, 500, letter spacing 0.6, line height 1.2, monospaced.
KeltoTextStyle mono();
// The palette's paper is dark.
bool darkPage();

inline const IconGlyph kCheck = IconGlyph::lucide(0xE06C);
inline const IconGlyph kAlert = IconGlyph::lucide(0xE077);
inline const IconGlyph kEye = IconGlyph::lucide(0xE0BA);
inline const IconGlyph kEyeOff = IconGlyph::lucide(0xE0BB);
inline const IconGlyph kExternalLink = IconGlyph::lucide(0xE0B9);

}  // namespace launchstyle

// A value that eases to each new target over a fixed time, on the
// injectable clock (the buttons' fills).
class LaunchTween : public QObject {
    Q_OBJECT
public:
    LaunchTween(double value, int durationMs, QObject* parent);
    double value() const;
    void setTarget(double target);

signals:
    void changed();

private:
    KeltoAnimationController* m_run;
    double m_from;
    double m_to;
};

// A dot with a halo that swells and fades with the pulse (a 0..1 value
// that repeats); a still dot without one.
class LaunchPulseDot : public QWidget {
    Q_OBJECT
public:
    LaunchPulseDot(std::function<QColor()> color, KeltoAnimation* pulse, QWidget* parent = nullptr);
    void setPulse(KeltoAnimation* pulse);

    struct Circles {
        double haloRadius;
        double haloAlpha;
        double coreRadius;
    };
    static Circles circlesAt(double t);
    // The dot centred at `centre` for the pulse value t.
    static void paintDot(QPainter& painter, QPointF centre, const QColor& color, double t);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_color;
    QPointer<KeltoAnimation> m_pulse;
    QMetaObject::Connection m_connection;
};

// The filled pill: "登录" and its busy form.
class LaunchPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    LaunchPrimaryButton(const QString& label, std::function<void()> onPress, KeltoAnimation* pulse,
                        QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // While busy a dot pulses before the label and presses do nothing.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The fill's ink alpha as drawn now.
    double fillAlpha() const { return m_fill->value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateFill();

    std::function<void()> m_onPress;
    bool m_busy = false;
    bool m_hovered = false;
    LaunchTween* m_fill;
    QPointer<KeltoAnimation> m_pulse;
};

// The quiet pill: an optional icon, the label, an optional border.
class LaunchSecondaryButton : public QAbstractButton {
    Q_OBJECT
public:
    LaunchSecondaryButton(const QString& label, std::function<void()> onPress, std::optional<IconGlyph> icon,
                          bool bordered, bool large, QWidget* parent = nullptr);

    // None: faded and inert.
    void setOnPress(std::function<void()> onPress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFill();

    std::function<void()> m_onPress;
    std::optional<IconGlyph> m_icon;
    bool m_bordered;
    bool m_large;
    bool m_hovered = false;
    LaunchTween* m_fill;
};

// 12 px text that darkens under the pointer.
class LaunchLink : public QAbstractButton {
    Q_OBJECT
public:
    LaunchLink(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

// A 40-px field with its own outline and its own skyDeep caret (Qt would
// draw the caret in the text colour). A password field answers screen
// readers with its name only, never its text.
class LaunchField : public QLineEdit {
    Q_OBJECT
public:
    LaunchField(const QString& placeholder, bool password, QWidget* parent = nullptr);

    bool isPassword() const { return m_password; }
    // Room kept free on the right for a trailing control.
    void setTrailingWidth(int width);
    // Whether the own caret is drawn now (it blinks on the injectable clock).
    bool isCaretShown() const { return m_caretOn && hasFocus(); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyColors();
    void restartBlink();

    bool m_password;
    int m_trailing = 0;
    bool m_caretOn = true;
    Timer m_blink;
};

// The tappable eye at the end of the password field.
class LaunchFieldToggle : public QAbstractButton {
    Q_OBJECT
public:
    LaunchFieldToggle(std::function<void()> onTap, QWidget* parent = nullptr);
    void setGlyph(const IconGlyph& icon, const QString& tooltip);
    QSize sizeHint() const override { return {38, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconGlyph m_icon;
};

// The failure of a sign-in: a tinted box with a line on its left, an alert
// icon and the message.
class LaunchErrorNotice : public QWidget {
    Q_OBJECT
public:
    explicit LaunchErrorNotice(const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeltoTextBlock* m_text;
};

enum class LaunchStep { done, current, pending };

// One numbered step of the browser sign-in.
class LaunchStepRow : public QWidget {
    Q_OBJECT
public:
    LaunchStepRow(int number, const QString& label, LaunchStep state, KeltoAnimation* pulse, QWidget* parent = nullptr);
    LaunchStep state() const { return m_state; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_number;
    QString m_label;
    LaunchStep m_state;
    LaunchPulseDot* m_dot = nullptr;
};

// A pulsing dot and a line of status.
class LaunchStatusRow : public QWidget {
    Q_OBJECT
public:
    LaunchStatusRow(const QString& text, KeltoAnimation* pulse, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

private:
    KeltoTextBlock* m_text;
};

}  // namespace kelto
