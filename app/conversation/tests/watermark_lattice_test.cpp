/*
 * Checks the watermark from bytes to pixels: a label becomes a checksummed record, the record a
 * bit string, and the bits a grid of short slanted strokes painted into an image. Expected bytes
 * are spelled out here and checksums come from zlib, so the record is judged against an
 * independent reference. decodeVotes closes the loop by recomputing where a cell's stroke lies
 * from the cell's hash and reading its slant back from the alpha channel. The last test compares
 * those votes with the bits and counts the cache's builds.
 */
#include <gtest/gtest.h>

#include <QTransform>

#include <zlib.h>

#include <cmath>
#include <map>

#include "app/conversation/watermark_lattice.h"

namespace kelto {
namespace {

quint32 zlibCrc(const QByteArray& bytes) {
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Reads the last four bytes as a big-endian number, so the payload must hold at least four. The
// cast through quint8 matters where char is signed: a byte of 0x80 or more would otherwise be
// sign-extended and spill into the higher bits.
quint32 trailingCrc(const QByteArray& payload) {
    const auto b = [&](qsizetype i) { return quint32(quint8(payload[payload.size() - 4 + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

TEST(WatermarkPayload, RecordOfAbc) {
    const QByteArray payload = watermarkPayload(QStringLiteral("  abc \n"));
    // 6 + 5 + 13 + 7 + 3 = 34 bytes of record plus 4 of CRC, which gives 38 * 8 = 304 bits; the
    // blanks around the label do not count.
    ASSERT_EQ(payload.size(), 38);
    QByteArray head("VRNWM1");
    // 13 and 7 match the lengths of the two strings appended next, and 0, 3 is the label's length
    // with the high byte first.
    head.append(char(1)).append(char(13)).append(char(7)).append(char(0)).append(char(3));
    head.append("1.0.0_preview").append("preview").append("abc");
    EXPECT_EQ(payload.left(34), head);
    EXPECT_EQ(trailingCrc(payload), zlibCrc(head));
    EXPECT_EQ(watermarkCrc32(head), zlibCrc(head));
    const auto bits = watermarkBits(payload);
    ASSERT_EQ(bits.size(), 304u);
    // "V" = 0x56 = 01010110, most significant first.
    EXPECT_EQ(std::vector<bool>(bits.begin(), bits.begin() + 8),
              (std::vector<bool>{false, true, false, true, false, true, true, false}));
}

TEST(WatermarkPayload, LabelsTable) {
    struct Row {
        QString label;
        int labelBytes;   // L, -1: no payload
        QByteArray tail;  // the label bytes kept
    };
    // Labels are cut at 48 bytes of UTF-8, not at a character boundary, so the kept tail may end
    // in the middle of a character.
    const QString sixty = QString(60, QLatin1Char('x'));
    // 47 ASCII bytes, then "中" (E4 B8 AD): byte 48 is its first byte.
    const QString cutInside = QString(47, QLatin1Char('a')) + QStringLiteral("中文");
    const Row rows[] = {
        {QStringLiteral("   \t\n "), -1, {}},
        {QString(), -1, {}},
        {sixty, 48, QByteArray(48, 'x')},
        {cutInside, 48, QByteArray(47, 'a') + QByteArray("\xE4")},
        {QString(46, QLatin1Char('a')) + QStringLiteral("中"), 48, QByteArray(46, 'a') + QByteArray("\xE4\xB8")},
        {QStringLiteral("机器账号"), 12, QByteArray("机器账号")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        const QByteArray payload = watermarkPayload(row.label);
        if (row.labelBytes < 0) {
            EXPECT_TRUE(payload.isEmpty());
            EXPECT_TRUE(watermarkBits(payload).empty());
            continue;
        }
        // 31 bytes come before the label and 4 of CRC after it.
        ASSERT_EQ(payload.size(), 35 + row.labelBytes);
        EXPECT_EQ(quint8(payload[9]), 0);
        EXPECT_EQ(quint8(payload[10]), row.labelBytes);
        EXPECT_EQ(payload.mid(31, row.labelBytes), row.tail);
        EXPECT_EQ(trailingCrc(payload), zlibCrc(payload.left(payload.size() - 4)));
    }
    const QByteArray empty;
    EXPECT_EQ(watermarkCrc32(empty), zlibCrc(empty));
    // Covers each byte value once, including those that are negative where char is signed.
    const QByteArray all = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) b.append(char(i));
        return b;
    }();
    EXPECT_EQ(watermarkCrc32(all), zlibCrc(all));
}

TEST(WatermarkLattice, GridCellsAndJitter) {
    const auto bits = watermarkBits(watermarkPayload(QStringLiteral("abc")));
    const auto lattice = buildWatermarkLattice(bits, 1200, 800);
    EXPECT_EQ(lattice.n, 36);
    EXPECT_EQ(lattice.strokes.size(), 1296);
    int dots = 0;
    for (int r = 0; r < 36; ++r) {
        for (int c = 0; c < 36; ++c) dots += (r + c) % 7 == 0;
    }
    EXPECT_EQ(lattice.dots.size(), dots);
    // Strokes are stored row by row, so stroke 304 is row 8, column 16, and carries bit 0 again.
    // Jitter is at most 7.5 * 0.32 = 2.4 on each axis, and the width runs from 6.2 to 6.2 + 3 *
    // 0.45 = 7.55. Since dx is positive, the sign of dy alone tells the bit: downwards on screen
    // is 1.
    for (int i = 0; i < lattice.strokes.size(); ++i) {
        const QLineF& s = lattice.strokes[i];
        const int r = i / 36, c = i % 36;
        const QPointF centre = s.center();
        EXPECT_LE(std::abs(centre.x() - (c - 18) * 46.0), 2.4 + 1e-9);
        EXPECT_LE(std::abs(centre.y() - (r - 18) * 46.0), 2.4 + 1e-9);
        const double length = s.dx();
        EXPECT_GE(length, 6.2 - 1e-9);
        EXPECT_LE(length, 7.55 + 1e-9);
        EXPECT_NEAR(std::abs(s.dy()), 2 * length / 3, 1e-9);
        EXPECT_EQ(s.dy() > 0, bool(bits[size_t(i % 304)]));
    }
    // Another size moves where the repeating string starts on each row.
    EXPECT_EQ(buildWatermarkLattice(bits, 600, 400).n, watermarkGridSize(600, 400));
    EXPECT_NE(watermarkGridSize(600, 400), 36);
    EXPECT_LT(watermarkCellHash(3, 5), 0x80000000u);
    EXPECT_NE(watermarkCellHash(0, 1), watermarkCellHash(1, 0));
    EXPECT_TRUE(buildWatermarkLattice({}, 1200, 800).strokes.isEmpty());
    EXPECT_TRUE(buildWatermarkLattice(bits, 0, 800).strokes.isEmpty());
}

// Reads the bit string back from a picture, knowing only the constants.
std::map<size_t, std::pair<int, int>> decodeVotes(const QImage& image, size_t bitCount) {
    const double w = image.width(), h = image.height();
    const int n = watermarkGridSize(w, h);
    // The point is rotated first and then moved, so the lattice turns about the centre of the
    // picture.
    QTransform toScreen;
    toScreen.translate(w / 2, h / 2);
    toScreen.rotate(kWatermarkAngleDegrees);
    std::map<size_t, std::pair<int, int>> votes;
    const auto alphaAt = [&](QPointF p) {
        const QPoint q = toScreen.map(p).toPoint();
        // -1 marks a sample off the picture, which a transparent pixel's 0 could not be told from.
        if (q.x() < 0 || q.y() < 0 || q.x() >= image.width() || q.y() >= image.height()) return -1;
        return qAlpha(image.pixel(q));
    };
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const quint32 hash = watermarkCellHash(r, c);
            // Must mirror the lattice's own geometry: the low four bits of the hash shift x, the
            // next four shift y, and the two after them choose the length.
            const double x = (c - n / 2.0) * 46 + (double(hash & 15u) - 7.5) * 0.32;
            const double y = (r - n / 2.0) * 46 + (double((hash >> 4) & 15u) - 7.5) * 0.32;
            const double l = double((hash >> 8) & 3u) * 0.45 + 6.2;
            int rising = 0, falling = 0;
            bool inside = true;
            // Samples both possible diagonals at 70% of the way from the centre to each end. At
            // the centre itself the diagonals cross and would read the same.
            for (double t : {-0.35, 0.35}) {
                const int a = alphaAt({x + t * l, y + t * 2 * l / 3});
                const int b = alphaAt({x + t * l, y - t * 2 * l / 3});
                if (a < 0 || b < 0) inside = false;
                rising += a;
                falling += b;
            }
            // Cells partly off the picture, or with no difference between the diagonals, cast no
            // vote.
            if (!inside || rising == falling) continue;
            auto& vote = votes[size_t((qint64(r) * n + c) % qint64(bitCount))];
            (rising > falling ? vote.second : vote.first)++;
        }
    }
    return votes;
}

TEST(WatermarkLattice, HighAlphaRenderDecodesToTheBitString) {
    const QString label = QStringLiteral("abc");
    const auto bits = watermarkBits(watermarkPayload(label));
    // Opaque black at a pixel ratio of 1 keeps the strokes clear to read and lets decodeVotes take
    // image pixels as lattice units.
    const QImage image = renderWatermarkLattice(label, QSize(1920, 1200), QColor(0, 0, 0), QColor(0, 0, 0), 1.0);
    ASSERT_FALSE(image.isNull());
    const auto votes = decodeVotes(image, bits.size());
    // Each bit needs at least one vote, or votes.at(i) below would throw.
    ASSERT_EQ(votes.size(), bits.size());
    for (size_t i = 0; i < bits.size(); ++i) {
        const auto [zeros, ones] = votes.at(i);
        EXPECT_EQ(bits[i], ones > zeros) << "bit " << i;
        // No cell may contradict another that carries the same bit.
        EXPECT_EQ(std::min(zeros, ones), 0) << "bit " << i;
    }
    // A blank label paints nothing; the cache builds once per set of inputs.
    EXPECT_TRUE(renderWatermarkLattice(QStringLiteral("  "), QSize(100, 100), Qt::black, Qt::black, 1).isNull());
    WatermarkLatticeCache cache;
    cache.image(label, QSize(300, 200), Qt::black, Qt::black, 1);
    cache.image(label, QSize(300, 200), Qt::black, Qt::black, 1);
    EXPECT_EQ(cache.builds(), 1);
    EXPECT_EQ(cache.image(label, QSize(300, 200), Qt::white, Qt::black, 1).size(), QSize(300, 200));
    EXPECT_EQ(cache.image(label, QSize(300, 200), Qt::white, Qt::black, 2).size(), QSize(600, 400));
    cache.image(label, QSize(301, 200), Qt::white, Qt::black, 2);
    cache.image(QStringLiteral("other"), QSize(301, 200), Qt::white, Qt::black, 2);
    // The repeated first request is served from the cache; the changes of colour, pixel ratio,
    // size and label each build once more: 1 + 4 = 5.
    EXPECT_EQ(cache.builds(), 5);
}

}  // namespace
}  // namespace kelto
