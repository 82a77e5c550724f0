#pragma once

// Small PDF files written by the tests themselves: pages of given sizes and
// rotations with a few lines of text each.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelto::test {

struct PdfPage {
    double width = 612;
    double height = 792;
    int rotate = 0;
    // ASCII lines drawn from the top left in Helvetica.
    QStringList lines;
};

// A PDF of `pages`; with `size` above its natural size, padded with an
// unreferenced stream to exactly `size` bytes.
QByteArray makePdf(const QList<PdfPage>& pages, qint64 size = 0);

}  // namespace kelto::test
