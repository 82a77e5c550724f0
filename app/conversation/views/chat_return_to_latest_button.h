#pragma once

// "回到最新消息": shown once the list is away from its end, with a dot and
// "有新回答" when rows arrived beyond what was last seen at the end.

#include <QAbstractButton>

#include <memory>

namespace kelto {

class LinearTween;

class ChatReturnToLatestButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 140;

    explicit ChatReturnToLatestButton(QWidget* parent = nullptr);
    ~ChatReturnToLatestButton() override;

    void setShowing(bool showing);
    bool isShowing() const { return m_showing; }
    void setHasNewAnswer(bool hasNew);
    bool hasNewAnswer() const { return m_new; }
    QString label() const;
    double opacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showing = false;
    bool m_new = false;
    std::unique_ptr<LinearTween> m_fade;
};

}  // namespace kelto
