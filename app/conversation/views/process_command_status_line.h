#pragma once

// The command of a command or verification line: "执行命令：<command>" while
// it runs; once finished a one-line label with a chevron that opens the
// command itself below it (selectable), in a 180 ms size change.

#include <QLabel>

#include "app/conversation/views/process_text_layout.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_ink_well.h"

namespace kelto {

class ProcessCommandStatusLine : public KeltoInkWell {
    Q_OBJECT
public:
    static constexpr char32_t kChevronGlyph = 0xE06F;
    static constexpr int kSizeChangeMs = 180;

    ProcessCommandStatusLine(const QString& command, bool done, bool failed, QWidget* parent = nullptr);

    void setState(const QString& command, bool done, bool failed);

    QString label() const;
    QColor labelColor() const;
    bool isExpandable() const { return m_done || m_failed; }
    bool isExpanded() const { return m_expanded; }
    // 0 closed … 1 open, eased.
    double openness() const;
    const QLabel* commandText() const { return m_body; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void toggle();
    void refreshLabel();
    double labelWidth(double width) const;
    int bodyHeight(int width) const;

    QString m_command;
    bool m_done = false;
    bool m_failed = false;
    bool m_expanded = false;
    ProcessTextLayout m_label;
    QLabel* m_body = nullptr;
    KeltoAnimationController m_size{kSizeChangeMs};
};

}  // namespace kelto
