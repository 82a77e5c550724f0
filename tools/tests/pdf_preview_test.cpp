// The PDF preview tool as its caller sees it: the real program on files the
// test writes, one answer line each, exit status 0 whatever the outcome.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include "tools/kelto_pdf_preview.h"
#include "tools/tests/pdf_fixture.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// Keeps the raw line beside the parsed object, so a test can compare the exact bytes or single
// fields.
struct Answer {
    Json object;
    QByteArray line;
};

// Checks what holds for success and failure alike: the program finishes with status 0 and prints
// one line of compact JSON with sorted keys. The checks are EXPECT because ASSERT cannot be used
// in a function that returns a value.
Answer run(const QStringList& arguments) {
    const ChildResult result = runChild(program(QStringLiteral("kelto-pdf-preview")), arguments, 30000);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(linesAreSortedCompact(result.out)) << result.out.left(200).constData();
    const QList<Json> lines = jsonLines(result.out);
    EXPECT_EQ(lines.size(), 1);
    return {lines.value(0), result.out};
}

// page is a Json value and not an int, so that tests can also send 1.5 or "1".
Json request(const QString& path, const QString& root, const Json& page = 1) {
    return Json{{"operation", "render"},
                {"path", qStringToJson(path)},
                {"workspace_root", qStringToJson(root)},
                {"page", page}};
}

Answer render(const Json& object) { return run({QString::fromUtf8(dumpJsonBytes(object))}); }

// Gives "ok" or the error name. A failure must consist of exactly "ok" and "error", so no other
// detail may slip into the answer.
QString errorOf(const Answer& answer) {
    if (answer.object.value("ok", true)) return QStringLiteral("ok");
    EXPECT_EQ(answer.object.size(), 2u) << answer.line.constData();
    return jsonToQString(answer.object.value("error", std::string()));
}

// Strict decoding yields empty bytes on a bad character, which then shows up as a null image in
// the size checks.
QByteArray pngBytesOf(const Answer& answer) {
    const QByteArray base64 = QByteArray::fromStdString(answer.object.value("png_base64", std::string()));
    return QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
}

QImage pngOf(const Answer& answer) { return QImage::fromData(pngBytesOf(answer), "png"); }

// A workspace of fixtures beside a sibling and an outside file.
class PdfPreview : public ::testing::Test {
protected:
    // Written once: the 64 MiB files take a while.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        // Resolves links in the temporary path itself, so the links met later are those the tests
        // create on purpose.
        s_base = QDir(s_dir->path()).canonicalPath();
        s_root = s_base + "/root";
        QDir().mkpath(s_root + "/sub");
        // The name begins with "root", so comparing path prefixes without a separator would
        // wrongly count this folder as inside the workspace.
        QDir().mkpath(s_base + "/root2");
        // A folder with the right extension, to show that the name alone is not enough.
        QDir().mkpath(s_root + "/folder.pdf");
        const QByteArray pdf = makePdf({PdfPage{612, 792, 0, {"Kelto page one", "A second line of text"}},
                                        PdfPage{612, 792, 0, {"Kelto page two"}}});
        writeFile(s_root + "/x.pdf", pdf);
        writeFile(s_root + "/x.PDF", pdf);
        writeFile(s_root + "/x.pdf.txt", pdf);
        writeFile(s_base + "/root2/x.pdf", pdf);
        writeFile(s_base + "/outside.pdf", pdf);
        QFile::link(s_base + "/outside.pdf", s_root + "/link.pdf");
        writeFile(s_root + "/empty.pdf", {});
        writeFile(s_root + "/text.pdf", "just some text, no PDF\n");
        writeFile(s_root + "/rotated.pdf", makePdf({PdfPage{612, 792, 90, {"Rotated"}}}));
        writeFile(s_root + "/small.pdf", makePdf({PdfPage{100, 100, 0, {"S"}}}));
        writeFile(s_root + "/wide.pdf", makePdf({PdfPage{2000, 1000, 0, {"Wide"}}}));
        // Padded to exactly the size limit, so it must still be accepted.
        writeFile(s_root + "/exact.pdf", makePdf({PdfPage{612, 792, 0, {"Padded"}}}, KeltoPdfPreview::kMaxFileBytes));
        // One byte over the limit. ftruncate sets the length without writing 64 MiB of data.
        const int fd = ::open(QFile::encodeName(s_root + "/big.pdf").constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, KeltoPdfPreview::kMaxFileBytes + 1), 0);
        ::close(fd);
        // Needs the qpdf program. open.pdf is encrypted but opens without a password, locked.pdf
        // asks for one, and both must be refused. The checks on the files stop the suite here if
        // qpdf could not produce them.
        const ChildResult encrypted = runChild(
            QStringLiteral("qpdf"), {"--encrypt", "", "owner", "256", "--", s_root + "/x.pdf", s_root + "/open.pdf"});
        ASSERT_TRUE(QFile::exists(s_root + "/open.pdf")) << encrypted.err.constData();
        runChild(QStringLiteral("qpdf"),
                 {"--encrypt", "user", "owner", "256", "--", s_root + "/x.pdf", s_root + "/locked.pdf"});
        ASSERT_TRUE(QFile::exists(s_root + "/locked.pdf"));
    }

    static void TearDownTestSuite() { delete s_dir; }

    // Static because the suite shares one set of files, while googletest creates a new fixture
    // object for each test.
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_base;
    static inline QString s_root;
};

}  // namespace

TEST_F(PdfPreview, StatusAndRequestRefusals) {
    // The unknown field "extra" is ignored. The answer is compared byte for byte, including key
    // order and the final line feed.
    const Answer status = run({R"({"operation":"status","extra":1})"});
    EXPECT_EQ(status.line,
              R"({"engine":"core_graphics","max_edge":1800,"max_file_bytes":67108864,"ok":true,"schema":1})"
              "\n");

    const QString x = s_root + "/x.pdf";
    // Exactly 32768 bytes are still read; one more is refused.
    const auto padded = [](qsizetype size) {
        QByteArray text = R"({"operation":"status","pad":""})";
        // Inserts before the closing quote and brace, inside the empty "pad" string, so the JSON
        // stays valid. The base text has 31 bytes, so 32737 letters are added to reach 32768.
        text.insert(text.size() - 2, QByteArray(size - text.size(), 'a'));
        return QString::fromUtf8(text);
    };
    // Text that does not parse is answered with read_failed, while JSON of the wrong shape, such
    // as an array, is an invalid_request.
    struct Case {
        const char* name;
        QStringList arguments;
        const char* error;
    } cases[] = {
        {"no argument", {}, "invalid_request"},
        {"two arguments", {R"({"operation":"status"})", "x"}, "invalid_request"},
        {"32768 bytes", {padded(32768)}, "ok"},
        {"32769 bytes", {padded(32769)}, "invalid_request"},
        {"not JSON", {"{operation"}, "read_failed"},
        {"array", {"[]"}, "invalid_request"},
        {"no operation", {"{}"}, "invalid_request"},
        {"operation not a string", {R"({"operation":1})"}, "invalid_request"},
        {"unknown operation", {R"({"operation":"list"})"}, "invalid_request"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(run(c.arguments)), c.error) << c.name;

    // These requests parse but carry a bad field. The one without a page uses "/" as its root,
    // which would otherwise be outside_workspace, so fields are checked before the location.
    struct Field {
        const char* name;
        Json request;
    } fields[] = {
        {"page 0", request(x, s_root, 0)},
        {"page -1", request(x, s_root, -1)},
        {"page 1.5", request(x, s_root, 1.5)},
        {"page \"1\"", request(x, s_root, "1")},
        {"page missing", Json{{"operation", "render"}, {"path", qStringToJson(x)}, {"workspace_root", "/"}}},
        {"relative path", request("root/x.pdf", s_root)},
        {"relative root", request(x, "tmp")},
        {"NUL in path", request(x + QChar(0), s_root)},
        {"NUL in root", request(x, s_root + QChar(0))},
        {"root not a string",
         Json{{"operation", "render"}, {"path", qStringToJson(x)}, {"workspace_root", 1}, {"page", 1}}},
    };
    for (const Field& f : fields) EXPECT_EQ(errorOf(render(f.request)), "invalid_request") << f.name;

    // Bytes that are not UTF-8 have no text form.
    EXPECT_EQ(KeltoPdfPreview::handle({QByteArray("{\"operation\":\"status\xff\"}")}).dump(),
              R"({"ok":false,"error":"invalid_request"})");
}

TEST_F(PdfPreview, OnlyFilesInsideTheWorkspaceAreRead) {
    // The cases pin down which check answers. A wrong extension or a path leading out is
    // outside_workspace, a missing file inside is read_failed, and an empty file, a folder or an
    // oversized file is file_size_or_type. Dot-dot steps are resolved in the text of the path:
    // "/none/../x.pdf" works although "none" does not exist, which the file system itself would
    // refuse.
    struct Case {
        const char* name;
        QString path;
        QString root;
        const char* error;
    } cases[] = {
        {"root is /", s_root + "/x.pdf", "/", "outside_workspace"},
        {"root is / through ..", s_root + "/x.pdf", s_root + "/../../../../../../..", "outside_workspace"},
        {"sibling folder", s_base + "/root2/x.pdf", s_root, "outside_workspace"},
        {"the root itself", s_root, s_root, "outside_workspace"},
        {"other extension", s_root + "/x.pdf.txt", s_root, "outside_workspace"},
        {"link out", s_root + "/link.pdf", s_root, "outside_workspace"},
        {"dot-dot out", s_root + "/../outside.pdf", s_root, "outside_workspace"},
        {"dot-dot inside", s_root + "/sub/../x.pdf", s_root, "ok"},
        {"missing folder dot-dot", s_root + "/none/../x.pdf", s_root, "ok"},
        {"upper-case extension", s_root + "/x.PDF", s_root, "ok"},
        {"missing file", s_root + "/none.pdf", s_root, "read_failed"},
        {"empty", s_root + "/empty.pdf", s_root, "file_size_or_type"},
        {"folder", s_root + "/folder.pdf", s_root, "file_size_or_type"},
        {"one byte too large", s_root + "/big.pdf", s_root, "file_size_or_type"},
        {"text", s_root + "/text.pdf", s_root, "invalid_pdf"},
        {"encrypted, opens without password", s_root + "/open.pdf", s_root, "encrypted_pdf"},
        {"encrypted with a password", s_root + "/locked.pdf", s_root, "encrypted_pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(render(request(c.path, c.root))), c.error) << c.name;

    // A root named through a link is the same root.
    ASSERT_TRUE(QFile::link(s_root, s_base + "/alias"));
    // The link is tried on the file's side and then on the root's, so both have to be resolved
    // before they are compared.
    EXPECT_EQ(errorOf(render(request(s_base + "/alias/x.pdf", s_root))), "ok");
    EXPECT_EQ(errorOf(render(request(s_root + "/x.pdf", s_base + "/alias"))), "ok");

    // x.pdf has two pages, so 2 is the last valid number and 3 the first beyond the end.
    EXPECT_EQ(errorOf(render(request(s_root + "/x.pdf", s_root, 2))), "ok");
    EXPECT_EQ(errorOf(render(request(s_root + "/x.pdf", s_root, 3))), "page_unavailable");
    // 1e300 is a whole number above zero, so unlike 1.5 it passes the field check. It must then
    // count as past the last page and not overflow into a valid number.
    EXPECT_EQ(errorOf(render(request(s_root + "/x.pdf", s_root, 1e300))), "page_unavailable");
}

TEST_F(PdfPreview, TheLargestFileIsRendered) {
    // Confirms that the padding reached the limit exactly; otherwise the test would say nothing
    // about the boundary.
    ASSERT_EQ(QFileInfo(s_root + "/exact.pdf").size(), KeltoPdfPreview::kMaxFileBytes);
    const Answer answer = render(request(s_root + "/exact.pdf", s_root));
    EXPECT_EQ(errorOf(answer), "ok");
    // The padding adds bytes but nothing visible, so the image has the size of any unpadded 612 ×
    // 792 page.
    EXPECT_EQ(pngOf(answer).size(), QSize(1391, 1800));
}

TEST_F(PdfPreview, PagesRenderAtTheirPixelSize) {
    // The sizes follow from a scale of 3, reduced where the longer edge would pass 1800. 100
    // becomes 300; 792 × 3 would be 2376, so the scale drops to 1800 / 792 and 612 becomes 1390.9,
    // rounded to 1391. The 2000 wide page shrinks to 1800 × 900.
    struct Case {
        const char* file;
        QSize size;
    } cases[] = {
        {"x.pdf", {1391, 1800}},
        {"rotated.pdf", {1800, 1391}},
        {"small.pdf", {300, 300}},
        {"wide.pdf", {1800, 900}},
    };
    for (const Case& c : cases) {
        const Answer answer = render(request(s_root + "/" + c.file, s_root));
        // Stops the test at once, since a refused request has no image for the checks that follow.
        ASSERT_EQ(errorOf(answer), "ok") << c.file;
        const QImage png = pngOf(answer);
        EXPECT_EQ(png.size(), c.size) << c.file;
        // The header's bit depth and colour type: 8-bit RGB, no alpha channel.
        const QByteArray bytes = pngBytesOf(answer);
        // Ensures the header bytes read below, up to index 25, exist.
        ASSERT_GT(bytes.size(), 26) << c.file;
        EXPECT_EQ(bytes.mid(12, 4), "IHDR") << c.file;
        EXPECT_EQ(int(bytes.at(24)), 8) << c.file;
        EXPECT_EQ(int(bytes.at(25)), 2) << c.file;
        EXPECT_EQ(answer.object.value("width", 0), c.size.width()) << c.file;
        EXPECT_EQ(answer.object.value("height", 0), c.size.height()) << c.file;
        EXPECT_EQ(answer.object.value("page", 0), 1);
        EXPECT_EQ(answer.object.value("schema", 0), 1);
        // White paper; the drawn rectangle sits in the page's lower left.
        EXPECT_EQ(png.pixelColor(png.width() - 2, 1), QColor(Qt::white)) << c.file;
    }
    // A 612 × 792 page: the blue quarter rectangle at the bottom left.
    const QImage first = pngOf(render(request(s_root + "/x.pdf", s_root)));
    // The rectangle covers about 348 × 450 pixels here, so a point 20 pixels in from both edges
    // lies well inside it.
    EXPECT_EQ(first.pixelColor(20, first.height() - 20), QColor(Qt::blue));
    // The saved images are for looking at; no check reads them back.
    first.save(artifactDir(QStringLiteral("pdf-preview")) + "/page.png");
    const QImage rotated = pngOf(render(request(s_root + "/rotated.pdf", s_root)));
    rotated.save(artifactDir(QStringLiteral("pdf-preview")) + "/rotated.png");
    // Turned a quarter clockwise, the lower left corner goes to the top left.
    EXPECT_EQ(rotated.pixelColor(20, 20), QColor(Qt::blue));
}

TEST_F(PdfPreview, TheDocumentIdIsTheFilesDigest) {
    // An independent program computes the expected value. Its output starts with the 64
    // hexadecimal digits, followed by the file name, which left(64) cuts off.
    const ChildResult sum = runChild(QStringLiteral("sha256sum"), {s_root + "/x.pdf"});
    const std::string expected = sum.out.left(64).toStdString();
    ASSERT_EQ(expected.size(), 64u);
    const Answer one = render(request(s_root + "/x.pdf", s_root, 1));
    const Answer two = render(request(s_root + "/x.pdf", s_root, 2));
    EXPECT_EQ(one.object.value("document_id", std::string()), expected);
    // The identifier covers the file and not the page, so both requests share it while their
    // images differ.
    EXPECT_EQ(two.object.value("document_id", std::string()), expected);
    EXPECT_EQ(one.object.value("page_count", 0), 2);
    EXPECT_EQ(two.object.value("page", 0), 2);
    EXPECT_NE(one.object.value("png_base64", std::string()), two.object.value("png_base64", std::string()));
}

TEST(PdfPreviewSize, ShownSizeScaleAndLimits) {
    EXPECT_EQ(KeltoPdfPreview::pixelSize(612, 792, 0), QSize(1391, 1800));
    EXPECT_EQ(KeltoPdfPreview::pixelSize(612, 792, 270), QSize(1800, 1391));
    // -90 is the same turn as 270 and swaps the edges, whereas 180 leaves them as they are.
    EXPECT_EQ(KeltoPdfPreview::pixelSize(612, 792, -90), QSize(1800, 1391));
    EXPECT_EQ(KeltoPdfPreview::pixelSize(612, 792, 180), QSize(1391, 1800));
    // Scaling by 1800 / 10000 would make the width 0.18, so it is raised to one pixel to keep the
    // image from being empty.
    EXPECT_EQ(KeltoPdfPreview::pixelSize(1, 10000, 0), QSize(1, 1800));
    // Works on the text alone: "." is dropped and ".." removes "b", without any of these folders
    // existing.
    EXPECT_EQ(KeltoPdfPreview::normalised("/a/./b/../c"), QByteArray("/a/c"));
    // A step above the root stays at the root, so surplus ".." parts cannot produce an empty path.
    EXPECT_EQ(KeltoPdfPreview::normalised("/.."), QByteArray("/"));
}
