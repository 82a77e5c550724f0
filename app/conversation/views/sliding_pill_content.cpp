/*
 * Paints a short label and animates its replacement. The entries list is never empty: the
 * constructor puts one label in, and the last entry is the current one, which sizes, key and
 * offsets are read from. A new key marks the old label as leaving, appends the new one and starts
 * frame ticks; each tick turns elapsed time into one progress shared by both, and painting derives
 * offset and opacity from it. When the progress reaches 1 the ticks stop and the leaving label is
 * dropped.
 */
#include "app/conversation/views/sliding_pill_content.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kept_line.h"

namespace kelto {

namespace {

constexpr motion::CubicCurve kRollCurve{0.3, 0.7, 0.2, 1.0};

// One character in the range is enough, so mixed text is centred as CJK. Kana and Hangul syllables
// lie outside it; text of those alone is measured by the capital's box.
bool hasIdeograph(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
}

QFont fontOf(const KeltoTextStyle& style) { return KeltoFonts::text(style.pixelSize, style.weight); }

double lineHeightOf(const KeltoTextStyle& style) { return style.pixelSize * style.height; }

}  // namespace

// The ink of the text's kind of script decides: a capital's box for Latin
// (a label without descenders sits exactly centred; the 1 px drop the
// layout would need follows from the font), an ideograph's box for CJK.
double SlidingPillContent::baselineFor(const QString& text, const KeltoTextStyle& style, double rowHeight) {
    // Each paint asks; the ink's box is measured once per font and script.
    static QHash<QPair<QFont, bool>, double> middles;
    // The font is part of the key, so a change of size or weight gets its own measurement.
    const QPair<QFont, bool> key(fontOf(style), hasIdeograph(text));
    auto middle = middles.constFind(key);
    if (middle == middles.cend()) {
        const QRectF ink =
            QFontMetricsF(key.first).tightBoundingRect(key.second ? QStringLiteral("中") : QStringLiteral("H"));
        // Bounds the cache. It is cleared before the insert, because the iterator the insert
        // returns is still read below.
        if (middles.size() >= 64) middles.clear();
        // With ink from -9 to 0 the middle is -4.5, so a row 20 px tall gets its baseline at 14.5.
        middle = middles.insert(key, (ink.top() + ink.bottom()) / 2);
    }
    // The ink's top is negative (above the baseline): centre = baseline + (top + bottom) / 2.
    return rowHeight / 2 - *middle;
}

double SlidingPillContent::naturalWidth(const PillLabel& label) {
    return keptline::advance(label.text, fontOf(label.style));
}

SlidingPillContent::SlidingPillContent(const QString& key, PillLabel label, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_alignment(alignment) {
    m_entries.push_back({key, std::move(label)});
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SlidingPillContent::setValue(const QString& key, PillLabel label, int direction) {
    Entry& current = m_entries.back();
    // The entry keeps its progress and direction, so a roll under way goes on with the new text or
    // style.
    if (key == current.key) {
        current.label = std::move(label);
        updateGeometry();
        update();
        return;
    }
    if (desktopappearance::reduceMotion()) {
        m_ticks.cancel();
        m_entries.clear();
        m_entries.push_back({key, std::move(label)});
    } else {
        // What is on screen now leaves from where it is.
        std::erase_if(m_entries, [](const Entry& e) { return e.leaving; });
        m_entries.back().leaving = true;
        m_entries.back().progress = 0;
        // Both labels get the same direction, so they travel together; zero counts as positive.
        m_entries.back().direction = direction >= 0 ? 1 : -1;
        m_entries.push_back({key, std::move(label), false, 0, direction >= 0 ? 1 : -1});
        Clock& clock = Clock::current();
        m_startMicros = clock.monotonicMicros();
        m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
    }
    updateGeometry();
    update();
}

void SlidingPillContent::onTick(qint64 now) {
    // 130 ms after the start gives 130000 / 260000 = 0.5. The clamp also holds a tick stamped
    // before the start at 0.
    const double q = std::clamp((now - m_startMicros) / (kDurationMs * 1000.0), 0.0, 1.0);
    for (Entry& e : m_entries) e.progress = q;
    if (q >= 1) {
        m_ticks.cancel();
        std::erase_if(m_entries, [](const Entry& e) { return e.leaving; });
    }
    update();
}

double SlidingPillContent::stepFor() const { return 0.82 * height(); }

double SlidingPillContent::currentOffset() const {
    const Entry& e = m_entries.back();
    // The same formula painting uses for an arriving label. At rest the progress is 1, which gives
    // offset 0 and, below, opacity 1.
    return e.direction * stepFor() * (1 - kRollCurve.transform(e.progress));
}

double SlidingPillContent::currentOpacity() const {
    return 0.2 + 0.8 * kRollCurve.transform(m_entries.back().progress);
}

QSize SlidingPillContent::sizeHint() const {
    const PillLabel& l = label();
    return {int(std::ceil(naturalWidth(l))), int(std::ceil(lineHeightOf(l.style)))};
}

QSize SlidingPillContent::minimumSizeHint() const {
    // A label that scales may shrink to 1 px; one that elides asks for up to 24 px, or its full
    // width if that is less.
    return {label().scaleDownToFit ? 1 : std::min(sizeHint().width(), 24), sizeHint().height()};
}

void SlidingPillContent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(rect());
    for (const Entry& e : m_entries) {
        const double eased = kRollCurve.transform(e.progress);
        // At 20 px height a step is 16.4 px. Rolling up with eased at 0.5, the old label is at
        // -8.2 and the new one at +8.2, always one step apart, both at opacity 0.6.
        const double dy = e.leaving ? -e.direction * stepFor() * eased : e.direction * stepFor() * (1 - eased);
        const double opacity = e.leaving ? 1 - 0.8 * eased : 0.2 + 0.8 * eased;
        const QFont font = fontOf(e.label.style);
        const double natural = naturalWidth(e.label);
        const double room = width();
        QString text = e.label.text;
        double scale = 1;
        if (natural > room) {
            if (e.label.scaleDownToFit)
                scale = room / std::max(1.0, natural);
            else
                text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, room);
        }
        // An elided label still has a natural width above the room, so it counts as filling the
        // box and x stays 0 under each alignment.
        const double shown = std::min(natural * scale, room);
        // Each label sits by the alignment within the box (a leaving one
        // keeps its own width and may overflow, clipped).
        double x = 0;
        if (m_alignment & Qt::AlignRight)
            x = room - shown;
        else if (m_alignment & Qt::AlignHCenter)
            x = (room - shown) / 2;
        const double baseline = baselineFor(e.label.text, e.label.style, height());
        p.save();
        p.setOpacity(opacity);
        p.translate(x, dy);
        if (scale != 1) {
            // Scales about the baseline, so the text keeps its line. Without the two shifts a
            // scale of 0.75 would lift a baseline at 14 to 10.5.
            p.translate(0, baseline);
            p.scale(scale, scale);
            p.translate(0, -baseline);
        }
        p.setFont(font);
        p.setPen(e.label.color ? e.label.color() : KeltoColors::inkMuted());
        keptline::drawAt(p, QPointF(0, baseline), text);
        p.restore();
    }
}

}  // namespace kelto
