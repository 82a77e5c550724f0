/*
 * Produces the wording and icons the file space shows for items, sources, kinds, times, places,
 * sizes and errors, and hands files to the desktop to open or reveal. Source labels are stored as
 * fixed Chinese strings that double as keys: they are compared exactly and translated only for
 * display. Times are judged by local calendar date through localDate, with the current time taken
 * from Clock. Most functions just compute a value; spaceOpenExternally is a coroutine that waits
 * on a child process and throws when the file cannot be opened.
 */
#include "app/filespace/space_texts.h"

#include <QProcess>
#include <QSet>
#include <QStringList>

#include <ctime>
#include <memory>

#include "app/copilot/copilot_file_ops_error.h"
#include "app/runtime/first_of.h"
#include "app/ui/string_table.h"
#include "engine/child_process.h"
#include "engine/clock.h"
#include "engine/failure.h"
#include "engine/file_manager_reveal.h"

namespace kelto {

namespace {

// The language is read at each call. That is why the static tables below hold both wordings rather
// than a picked one, which would freeze the first language used.
QString pick(const char* zh, const char* en) { return S::isEn() ? QString::fromUtf8(en) : QString::fromUtf8(zh); }

struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool sameDay(const LocalDate& other) const {
        return year == other.year && month == other.month && day == other.day;
    }
};

// Division rounds toward zero, so times before 1970 need one second less: -1 microsecond gives 0
// with remainder -1, and becomes second -1. The tm fields count years from 1900 and months from 0.
LocalDate localDate(qint64 epochMicros) {
    std::time_t seconds = std::time_t(epochMicros / 1'000'000);
    if (epochMicros % 1'000'000 < 0) --seconds;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

constexpr qint64 kDayMicros = 86'400'000'000;

// The source is merged with the uses so that a filter finds an item by where it came from as well
// as by what was done with it.
QSet<QString> labelsOf(const SpaceItem& item) {
    QSet<QString> labels(item.uses.begin(), item.uses.end());
    labels.insert(item.source);
    return labels;
}

// The root is kept as a part of its own and empty parts are dropped: "/a//b/" gives "/", "a", "b".
QStringList components(const QString& path) {
    QStringList parts;
    if (path.startsWith(QLatin1Char('/'))) parts << QStringLiteral("/");
    parts << path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts;
}

QString joined(const QStringList& parts) {
    QString out;
    for (const QString& part : parts) {
        // No slash is added after the root part, so "/" and "a" join to "/a" and not "//a".
        if (out.isEmpty() || out.endsWith(QLatin1Char('/'))) {
            out += part;
        } else {
            out += QLatin1Char('/') + part;
        }
    }
    return out;
}

}  // namespace

QString spaceSourceLabel(const QString& label) {
    static const QList<std::tuple<QString, const char*, const char*>> table = {
        {QStringLiteral("本地创建"), "你新建的", "Created by you"},
        {QStringLiteral("导入副本"), "导入的副本", "Imported copy"},
        {QStringLiteral("读取过"), "任务读取过", "Read by a task"},
        {QStringLiteral("创建或修改过"), "任务创建或修改过", "Created or changed by a task"},
        {QStringLiteral("生成的成果"), "任务生成的成果", "Produced by a task"},
        {QStringLiteral("使用过"), "任务使用过", "Used by a task"},
        {QStringLiteral("添加过的附件"), "对话附件", "Chat attachment"},
        {QStringLiteral("项目文件更新"), "项目里的文件更新", "Updated in a project"},
        {QStringLiteral("AI 协作"), "AI 协作过", "Edited with AI"},
    };
    for (const auto& [key, zh, en] : table) {
        if (key == label) return pick(zh, en);
    }
    // A label without a table entry is shown as stored.
    return label;
}

QString spaceMainSource(const SpaceItem& item) {
    // Ranked by importance, not by time: an item both read and produced by a task reports the
    // produced label. The result is the stored key, so it needs spaceSourceLabel before display.
    // Creation and import labels are not ranked and appear only through the item's source.
    static const QStringList order = {
        QStringLiteral("生成的成果"),   QStringLiteral("创建或修改过"), QStringLiteral("AI 协作"),
        QStringLiteral("读取过"),       QStringLiteral("使用过"),       QStringLiteral("添加过的附件"),
        QStringLiteral("项目文件更新"),
    };
    for (const QString& label : order) {
        if (item.uses.contains(label)) return label;
    }
    return item.source;
}

// The filters overlap, since one item can carry several labels: a file the user created and a task
// later read matches both `mine` and `task`.
bool spaceMatchesSource(const SpaceItem& item, SpaceSourceFilter filter) {
    const QSet<QString> labels = labelsOf(item);
    auto any = [&labels](std::initializer_list<const char*> wanted) {
        for (const char* label : wanted) {
            if (labels.contains(QString::fromUtf8(label))) return true;
        }
        return false;
    };
    switch (filter) {
        case SpaceSourceFilter::any: return true;
        case SpaceSourceFilter::mine: return any({"本地创建", "导入副本"});
        case SpaceSourceFilter::task: return any({"读取过", "创建或修改过", "生成的成果", "使用过", "AI 协作"});
        case SpaceSourceFilter::attachment: return any({"添加过的附件"});
        case SpaceSourceFilter::project: return any({"项目文件更新"});
    }
    return false;
}

QString spaceSourceFilterLabel(SpaceSourceFilter filter) {
    switch (filter) {
        case SpaceSourceFilter::any: return pick("全部来源", "Any source");
        case SpaceSourceFilter::mine: return pick("我的", "Mine");
        case SpaceSourceFilter::task: return pick("任务", "Tasks");
        case SpaceSourceFilter::attachment: return pick("附件", "Attachments");
        case SpaceSourceFilter::project: return pick("项目更新", "Project updates");
    }
    return {};
}

QString spaceKindLabel(const QString& name) {
    static const QList<std::tuple<QStringList, const char*, const char*>> table = {
        {{".docx", ".doc"}, "Word 文档", "Word document"},
        {{".xlsx", ".xls"}, "Excel 表格", "Excel workbook"},
        {{".pptx", ".ppt"}, "PPT 演示文稿", "PowerPoint deck"},
        {{".md", ".markdown"}, "Markdown", "Markdown"},
        {{".pdf"}, "PDF", "PDF"},
        {{".csv", ".tsv"}, "表格数据", "Table data"},
        {{".txt", ".rtf"}, "文本", "Text"},
        {{".html", ".htm"}, "网页", "Web page"},
        {{".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".heic"}, "图片", "Image"},
    };
    const QString ext = spaceExtension(name);
    if (ext.isEmpty()) return pick("文件", "File");
    for (const auto& [extensions, zh, en] : table) {
        if (extensions.contains(ext)) return pick(zh, en);
    }
    // An unlisted extension is its own label, without the dot: ".zip" shows as "ZIP".
    return ext.mid(1).toUpper();
}

IconGlyph spaceKindIcon(const QString& name) {
    // This table covers a few extensions that spaceKindLabel does not, such as ".key", which gets
    // the presentation icon but the plain label "KEY".
    static const QList<std::pair<QStringList, char32_t>> table = {
        {{".docx", ".doc", ".pdf", ".rtf", ".txt"}, 0xE0CC},                    // file-text
        {{".xlsx", ".xls", ".csv", ".tsv", ".numbers"}, 0xE326},                // file-spreadsheet
        {{".pptx", ".ppt", ".key"}, 0xE4AE},                                    // presentation
        {{".md", ".markdown"}, 0xE329},                                         // file-type
        {{".html", ".htm", ".url"}, 0xE0E8},                                    // globe
        {{".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".heic"}, 0xE0F6},  // image
    };
    const QString ext = spaceExtension(name);
    for (const auto& [extensions, codePoint] : table) {
        if (extensions.contains(ext)) return IconGlyph::lucide(codePoint);
    }
    return IconGlyph::lucide(0xE0C0);  // file
}

QString spaceClock(const DateTime& time) {
    const LocalDate local = localDate(time.epochMicros());
    // Both numbers are padded to two digits on a 24-hour clock, as in "09:05".
    return QStringLiteral("%1:%2").arg(local.hour, 2, 10, QLatin1Char('0')).arg(local.minute, 2, 10, QLatin1Char('0'));
}

QString spaceTimeLabel(const DateTime& time) {
    const qint64 now = Clock::current().epochMicros();
    const LocalDate local = localDate(time.epochMicros());
    const LocalDate today = localDate(now);
    if (local.sameDay(today)) return pick("今天 ", "Today ") + spaceClock(time);
    // Yesterday is the local date 24 hours before now. It is tested before the year, so on 1
    // January the evening before reads "Yesterday 23:10" rather than a full date.
    if (local.sameDay(localDate(now - kDayMicros))) return pick("昨天 ", "Yesterday ") + spaceClock(time);
    if (local.year == today.year) {
        return S::isEn() ? QStringLiteral("%1/%2").arg(local.month).arg(local.day)
                         : QStringLiteral("%1月%2日").arg(local.month).arg(local.day);
    }
    return S::isEn() ? QStringLiteral("%1/%2/%3").arg(local.year).arg(local.month).arg(local.day)
                     : QStringLiteral("%1年%2月%3日").arg(local.year).arg(local.month).arg(local.day);
}

// The first two groups go by calendar date, like spaceTimeLabel; the rest count whole 24-hour
// spans. Six days and 23 hours counts as 6 and is in the week, exactly 7 days falls to the month,
// and 31 is earlier. A time after today gives zero or a negative count and lands in the week.
SpaceTimeGroup spaceTimeGroup(const DateTime& time) {
    const qint64 now = Clock::current().epochMicros();
    const LocalDate local = localDate(time.epochMicros());
    if (local.sameDay(localDate(now))) return SpaceTimeGroup::today;
    if (local.sameDay(localDate(now - kDayMicros))) return SpaceTimeGroup::yesterday;
    const qint64 days = (now - time.epochMicros()) / kDayMicros;
    if (days < 7) return SpaceTimeGroup::week;
    if (days < 31) return SpaceTimeGroup::month;
    return SpaceTimeGroup::earlier;
}

QString spaceTimeGroupLabel(SpaceTimeGroup group) {
    switch (group) {
        case SpaceTimeGroup::today: return pick("今天", "Today");
        case SpaceTimeGroup::yesterday: return pick("昨天", "Yesterday");
        case SpaceTimeGroup::week: return pick("最近 7 天", "Last 7 days");
        case SpaceTimeGroup::month: return pick("最近一个月", "Last month");
        case SpaceTimeGroup::earlier: return pick("更早", "Earlier");
    }
    return {};
}

std::pair<QString, DateTime> spaceLastActivity(const SpaceItem& item) {
    // Opening wins a tie: the change is reported only when it is strictly later than the last
    // opening, or when the item was never opened.
    if (item.opened && !(*item.opened < item.modified)) return {pick("打开", "Opened"), *item.opened};
    return {pick("修改", "Changed"), item.modified};
}

QString spaceShortPath(const QString& path) {
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) home.chop(1);
    if (home.isEmpty()) return path;
    if (path == home) return QStringLiteral("~");
    // The slash guards against a longer sibling name: with home /home/u, /home/u/a becomes ~/a
    // while /home/u2/a stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString spaceFolderLabel(const QString& path) {
    QString shortPath = spaceShortPath(path);
    const QStringList parts = components(shortPath);
    // The root or "~" counts as a part. "~/a/b/c" has four and stays, while "~/a/b/c/d" has five
    // and becomes "~/…/c/d".
    if (parts.size() <= 4) return shortPath;
    return joined({parts.first(), QStringLiteral("…"), parts[parts.size() - 2], parts.last()});
}

QString spaceLocationLabel(const SpaceItem& item) {
    if (!item.linkedPath) return pick("文件空间", "File space");
    const qsizetype slash = item.linkedPath->lastIndexOf(QLatin1Char('/'));
    // For "/a.txt" the slash is at 0 and the text before it is empty, so the root is named
    // explicitly.
    return spaceFolderLabel(slash <= 0 ? QStringLiteral("/") : item.linkedPath->left(slash));
}

// Units step by 1024, with whole kilobytes and one decimal for megabytes: 1536 bytes shows as "2
// KB" and 1572864 as "1.5 MB".
QString spaceSizeLabel(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1'048'576) return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

QString spaceErrorText(const std::exception& error) {
    // The specific types are tried first and show their bare message, with the system's reason in
    // brackets when there is one. Failure's toString and what() serve the remaining errors.
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) {
        if (fs->osError().isEmpty()) return fs->message();
        return fs->message() + QStringLiteral("（") + fs->osError() + QStringLiteral("）");
    }
    if (const auto* state = dynamic_cast<const StateError*>(&error)) return state->message();
    if (const auto* format = dynamic_cast<const FormatError*>(&error)) return format->message();
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->toString();
    return QString::fromUtf8(error.what());
}

// Rethrowing is the way to reach the object behind the pointer, which must not be null. Anything
// not derived from std::exception passes on to the caller.
QString spaceErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return spaceErrorText(e);
    }
}

QCoro::Task<void> spaceOpenExternally(QString path) {
    // Not in a group of ours and not killed with us: the opener may go on to
    // be the application that shows the file.
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({localFileUrl(path)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Three outcomes compete: 0 the opener finished, 1 it could not start, 2 ten seconds went by.
    // The handlers are connected before start() so an early failure is not missed.
    FirstOf race;
    QObject::connect(process.get(), &QProcess::finished, process.get(), race.settler(0));
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [settle = race.settler(1)](QProcess::ProcessError e) {
                         // A process that fails to start emits no finished signal, so it must
                         // settle here. A crash does emit one and is judged by its exit status
                         // below.
                         if (e == QProcess::FailedToStart) settle();
                     });
    Timer patience = Clock::current().singleShot(10'000, race.settler(2));
    process->start();
    const int winner = co_await race;
    if (winner == 2) {
        // Still running: it is showing the file. Reaped once it ends.
        childprocess::reapLater(std::move(process));
        co_return;
    }
    // The exit status is read only if the process finished. A crash or a nonzero exit code counts
    // as failure, just as a failed start does.
    const bool failed = winner == 1 || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0;
    if (failed) throw FileSystemError(QStringLiteral("没有可用的系统应用"), path);
}

// Completes when revealLocalPath does, and lets its exceptions reach the caller.
QCoro::Task<void> spaceReveal(QString path) {
    auto reveal = revealLocalPath(path);
    co_await reveal;
}

QString spaceRevealLabel() { return pick("在 Finder 中显示", "Show in Finder"); }

}  // namespace kelto
