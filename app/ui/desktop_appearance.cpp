/*
 * Answers three desktop preferences from one cache shared by all callers. Every question compares
 * the settings' generation with the one cached, and a difference rereads all three values
 * together.
 */
#include "app/ui/desktop_appearance.h"

#include "engine/desktop_settings.h"

#include <QMutex>

namespace kelto::desktopappearance {

namespace {

struct Values {
    bool reduceMotion = false;
    bool highContrast = false;
    bool prefersDark = false;
};

// The values as of the settings' generation they were read at.
Values current() {
    static QMutex mutex;
    static Values values;
    static std::optional<quint64> readAt;
    QMutexLocker lock(&mutex);
    // Taken before the reads, so if the generation moves on during them, the older number is
    // stored and the next call reads again.
    const quint64 generation = desktopsettings::generation();
    // An empty readAt equals no number, so the first call always reads.
    if (readAt != generation) {
        const auto enabled = desktopsettings::boolean("org.gnome.desktop.interface", "enable-animations");
        values.reduceMotion = enabled.has_value() && !*enabled;
        values.highContrast =
            desktopsettings::boolean("org.gnome.desktop.a11y.interface", "high-contrast").value_or(false);
        values.prefersDark =
            desktopsettings::string("org.gnome.desktop.interface", "color-scheme").value_or(QString()) ==
            QLatin1String("prefer-dark");
        readAt = generation;
    }
    return values;
}

}  // namespace

bool reduceMotion() { return current().reduceMotion; }
bool highContrast() { return current().highContrast; }
bool prefersDark() { return current().prefersDark; }

}  // namespace kelto::desktopappearance
