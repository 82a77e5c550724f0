#pragma once

// The model menu's face: the model's display name in a resting status pill
// (at most 260 wide), rolling up to a new name.

#include <QWidget>

namespace kelto {

class ComposerStatusPill;
class SlidingPillContent;

class ModelInlineButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 260;

    ModelInlineButton(const QString& value, const QString& label, QWidget* parent = nullptr);

    void setModel(const QString& value, const QString& label);
    // "自动模型" / "Auto model" for "auto", else the trimmed label, else the value.
    static QString displayLabel(const QString& value, const QString& label);
    SlidingPillContent* content() const { return m_content; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ComposerStatusPill* m_pill;
    SlidingPillContent* m_content;
};

}  // namespace kelto
