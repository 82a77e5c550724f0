#pragma once

// The PDF preview tool: renders one page of a PDF that lies inside a
// workspace folder into a PNG. One JSON request in, one JSON answer out.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

// A refusal of the tool; its code is the answer's "error".
class KeltoPdfPreviewFailure : public Failure {
public:
    explicit KeltoPdfPreviewFailure(const QString& code);
};

class KeltoPdfPreview {
public:
    static constexpr int kSchema = 1;
    static constexpr qsizetype kMaxRequestBytes = 32768;
    static constexpr qint64 kMaxFileBytes = 67108864;
    static constexpr int kMaxEdge = 1800;
    static constexpr double kMaxScale = 3;
    static constexpr qsizetype kMaxPngBytes = 8388608;

    // The answer to the command line after the program's name; never throws.
    static Json handle(const QList<QByteArray>& arguments);
    static Json status();
    // Renders page `number` (from 1) of the PDF at `path` inside `root`.
    // Throws KeltoPdfPreviewFailure.
    static Json render(const QString& path, const QString& root, qint64 number);
    static KeltoPdfPreviewFailure failure(const QString& code);

    // The pixel size of a page whose visible box is `width` × `height`
    // points and whose rotation is `rotation` degrees.
    static QSize pixelSize(double width, double height, int rotation);
    // Links resolved in the longest part of `path` that exists, then "." and
    // ".." dropped; `path` is absolute.
    static QByteArray normalised(const QByteArray& path);

    // The answer with sorted keys and a line feed; nothing when it cannot be written.
    static void emitAnswer(const Json& answer, int fd = 1);
};

}  // namespace kelto
