#pragma once

// The control row's voice button: the microphone in a 24-wide pill, amber
// and red while listening. While a run is busy and nothing is recorded, a
// tap does nothing.

#include <QWidget>

#include <functional>

namespace kelto {

class ComposerStatusPill;
class KeltoGlyphBox;
class KeltoInkWell;

class ComposerActionCluster : public QWidget {
    Q_OBJECT
public:
    ComposerActionCluster(bool voiceListening, bool busy, std::function<void()> onToggleVoice,
                          QWidget* parent = nullptr);

    void update(bool voiceListening, bool busy, std::function<void()> onToggleVoice);
    KeltoInkWell* button() const { return m_well; }
    bool isListening() const { return m_listening; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_listening;
    bool m_busy;
    std::function<void()> m_onToggle;
    KeltoInkWell* m_well;
    ComposerStatusPill* m_pill;
    KeltoGlyphBox* m_glyph;
};

}  // namespace kelto
