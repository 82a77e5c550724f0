#pragma once

// A request the agent waits on, as a card: its title, the details it named,
// the hint and the answers: "Add details" / "补充详情", "Deny" / "拒绝" and
// "Allow once" / "允许本次", or for a browser handoff "Cancel" / "取消接管"
// and "Done, hand back" / "操作完成，交回 Kelto". The hint stands above the
// buttons on a card narrower than 520, beside them otherwise.

#include <QList>
#include <QWidget>

#include <functional>

#include "app/runtime/execution_timeline.h"

namespace kelto {

class KeltoTextBlock;
class RequestButton;
class SelectableProcessText;

struct RequestCallbacks {
    std::function<void()> approve;
    std::function<void()> deny;
    std::function<void()> addDetails;
};

class RequestCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrow = 520;

    RequestCard(const ExecutionEntry& entry, const RequestCallbacks& callbacks, const QString& hint,
                QWidget* parent = nullptr);

    bool isHandoff() const { return m_handoff; }
    QString title() const;
    QString details() const;
    QString hint() const;
    const QList<RequestButton*>& buttons() const { return m_buttons; }
    // Whether the hint stands above the buttons at the current width.
    bool hintAbove() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Placement {
        QRect title, details, hint;
        QList<QRect> buttons;
        int height = 0;
    };
    Placement placementFor(int width) const;
    void place();

    bool m_handoff = false;
    KeltoTextBlock* m_title;
    QWidget* m_detailsBox = nullptr;
    SelectableProcessText* m_details = nullptr;
    KeltoTextBlock* m_hint = nullptr;
    QList<RequestButton*> m_buttons;
};

}  // namespace kelto
