#pragma once

// The desktop capture tool: lists other applications' windows, confirms a
// chosen one, captures it to a PNG and reads its visible text. One JSON
// request in, one JSON answer out.

#include <QByteArray>
#include <QList>
#include <QString>

#include "engine/failure.h"
#include "engine/json.h"
#include "tools/kelto_desktop_session.h"
#include "tools/kelto_window_source.h"

namespace kelto {

// An expected refusal; its code is the answer's "error".
class CaptureError : public Failure {
public:
    explicit CaptureError(const QString& code);
};

class KeltoDesktopCapture {
public:
    static constexpr int kMaxEdgePixels = 2560;
    static constexpr double kMaxPixelsPerPoint = 2.0;
    static constexpr int kVisibleTextMax = 16000;
    static constexpr double kListMinWidth = 80;
    static constexpr double kListMinHeight = 60;

    struct Answer {
        Json object;
        int exitCode = 0;
    };

    // `ownBundleId`: the main program's windows are never listed or captured.
    KeltoDesktopCapture(KeltoSessionSource& session, KeltoWindowSource& windows, KeltoTextRecogniser& recogniser,
                        QString ownBundleId);

    // `arguments`: the command line after the program's name.
    Answer handle(const QList<QByteArray>& arguments);

    // Fails with the session's error code unless it is ready.
    void requireActiveSession();
    Json metadata(const DesktopWindow& window);

    // The capture size of a frame of `width` × `height` points.
    static QSize captureSize(double width, double height);
    // The first `max` user-perceived characters.
    static QString cutGraphemes(const QString& text, int max);

    // One answer with sorted keys and a line feed; nothing when it cannot be written.
    static void emitAnswer(const Json& object, int fd = 1);

private:
    Json answer(const Json& request);
    Json statusFields();
    std::vector<DesktopWindow> candidates(const std::vector<DesktopWindow>& all) const;
    Json capture(const Json& request, const DesktopWindow& window, Json target);

    KeltoSessionSource& m_session;
    KeltoWindowSource& m_windows;
    KeltoTextRecogniser& m_recogniser;
    QString m_ownBundleId;
};

}  // namespace kelto
