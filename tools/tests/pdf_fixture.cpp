/*
 * Assembles small PDF files in memory for the preview tests. It first collects the object bodies
 * in a fixed order, then writes them out while noting their byte offsets, and finishes with the
 * cross-reference table and trailer built from those offsets. To reach a requested file size, the
 * whole document is rebuilt with an adjusted padding stream until the length fits.
 */
#include "tools/tests/pdf_fixture.h"

namespace kelto::test {

namespace {

// Fixed notation, because PDF numbers have no exponent form: 612 becomes "612.00".
QByteArray number(double value) { return QByteArray::number(value, 'f', 2); }

// Parentheses delimit PDF strings and the backslash escapes, so "a(b)" must be written as
// "a\(b\)".
QByteArray escaped(const QString& line) {
    QByteArray out;
    for (const char c : line.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// References between objects are written as plain numbers, so the order of appending is binding.
// Page i is object 4 + 2i and its contents 5 + 2i; the second page is therefore 6, with contents
// 7.
QByteArray build(const QList<PdfPage>& pages, qint64 padding) {
    QList<QByteArray> objects;
    const int count = int(pages.size());
    // 1 catalog, 2 page tree, 3 font, then a page and its contents per page.
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < count; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < count; ++i) {
        const PdfPage& page = pages.at(i);
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " + number(page.height) +
                       "] /Rotate " + QByteArray::number(page.rotate) + " /Contents " + QByteArray::number(5 + 2 * i) +
                       " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        // Fills a blue rectangle a quarter of the page wide and high from the origin, the lower
        // left corner. The preview tests look for it to check orientation.
        QByteArray content = "0 0 1 rg 0 0 " + number(page.width / 4) + " " + number(page.height / 4) + " re f\n";
        // Text begins 36 units from the left and 48 below the top; T* then moves down 14 units per
        // line.
        content += "BT /F1 12 Tf 14 TL 36 " + number(page.height - 48) + " Td\n";
        for (const QString& line : page.lines) content += "(" + escaped(line) + ") Tj T*\n";
        content += "ET\n";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }
    if (padding > 0) {
        // Appended last so that the page objects keep their numbers.
        objects << "<< /Length " + QByteArray::number(padding) + " >>\nstream\n" + QByteArray(padding, ' ') +
                       "\nendstream";
    }
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended, since the table must point at the start of its "N 0
        // obj" line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Table entries have a fixed width of 20 bytes: ten digits of offset plus the ten characters
    // appended here.
    for (const qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

QByteArray makePdf(const QList<PdfPage>& pages, qint64 size) {
    QByteArray out = build(pages, 0);
    if (size <= out.size()) return out;
    // The padding's own length field changes the size as its digits grow.
    qint64 padding = size - out.size() - 64;
    // Corrects the guess by the measured error: a build 8 bytes too long lowers the padding by 8
    // for the next pass. A change in digit count can call for another pass, and the count of 8
    // bounds the loop.
    for (int i = 0; i < 8 && out.size() != size; ++i) {
        out = build(pages, padding);
        padding += size - out.size();
    }
    return out;
}

}  // namespace kelto::test
