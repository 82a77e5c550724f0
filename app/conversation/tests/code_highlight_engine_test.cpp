/*
 * Checks how code text becomes coloured runs, first by parsing ready-made HTML and then by driving
 * the highlighter from request to stored answer. Requests finish asynchronously, so the tests spin
 * until a callback has fired before they read a result. An answer can be present and still hold no
 * code: that is how an overrun or a library that cannot be loaded is told apart from a question
 * not yet answered, and the text then stays plain.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/conversation/highlight_js_worker.h"
#include "app/conversation/kelto_code_highlighter.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using H = KeltoCodeHighlighter;

TEST(HighlightJsRuns, FromHtml) {
    // Run offsets count characters of the code, not of the HTML. The string literal is found at
    // offset 13 with length 5, although the HTML spells it with two kinds of entity and a nested
    // span. The class loses its `hljs-` prefix, and of `title function_` only `title` is kept.
    const QString code = QStringLiteral("fn a<'b>() { \"x&y\" }");
    const QString html = QStringLiteral(
        "<span class=\"hljs-keyword\">fn</span> <span class=\"hljs-title function_\">a</span>&lt;&#x27;b&gt;() { "
        "<span class=\"hljs-string\">&quot;x&amp;<span class=\"hljs-subst\">y</span>&quot;</span> }");
    const std::optional<HighlightedCode> got = HighlightJsWorker::runsFromHtml(html, code);
    ASSERT_TRUE(got);
    std::vector<std::pair<QString, QString>> runs;
    for (const HighlightRun& r : got->runs) runs.emplace_back(code.mid(r.start, r.length), r.tokenClass);
    const std::vector<std::pair<QString, QString>> want = {{QStringLiteral("fn"), QStringLiteral("keyword")},
                                                           {QStringLiteral(" "), QString()},
                                                           {QStringLiteral("a"), QStringLiteral("title")},
                                                           {QStringLiteral("<'b>() { "), QString()},
                                                           // an unthemed inner span keeps the outer span's class
                                                           {QStringLiteral("\"x&y\""), QStringLiteral("string")},
                                                           {QStringLiteral(" }"), QString()}};
    EXPECT_EQ(runs, want);
    // Text that is not the code, or broken markup, is no answer.
    EXPECT_FALSE(HighlightJsWorker::runsFromHtml(QStringLiteral("ab"), QStringLiteral("a")));
    // From here the text does match the code, so the refusal rests on the markup alone: a closing
    // tag with nothing open, then an element that is neither a span nor closed.
    EXPECT_FALSE(HighlightJsWorker::runsFromHtml(QStringLiteral("a</span>"), QStringLiteral("a")));
    EXPECT_FALSE(HighlightJsWorker::runsFromHtml(QStringLiteral("<b>a"), QStringLiteral("a")));
}

// Asks for highlighting, waits for it and returns text and class of the runs that carry a class.
// An empty result can therefore mean a plain answer as well as code without any themed token;
// tests that care look at answerFor themselves.
std::vector<std::pair<QString, QString>> themedRuns(H& h, const QString& language, const QString& code) {
    bool done = false;
    QObject context;
    h.request(language, code, &context, [&] { done = true; });
    // A fatal ASSERT needs a function returning void, so a timeout is only recorded here and the
    // lookup below still runs.
    EXPECT_TRUE(test::spinUntil([&] { return done; }, 30000)) << language.toStdString();
    std::vector<std::pair<QString, QString>> out;
    const H::Answer* answer = h.answerFor(language, code);
    if (!answer || !answer->code) return out;
    for (const HighlightRun& r : answer->code->runs)
        if (!r.tokenClass.isEmpty()) out.emplace_back(code.mid(r.start, r.length), r.tokenClass);
    return out;
}

// Both text and class must match exactly: a longer run that merely contains the text does not
// count.
bool has(const std::vector<std::pair<QString, QString>>& runs, const char* text, const char* cls) {
    return std::find(runs.begin(), runs.end(), std::pair{QString::fromUtf8(text), QString::fromUtf8(cls)}) !=
           runs.end();
}

TEST(KeltoCodeHighlighterEngine, HighlightsEveryMode) {
    H h(H::defaultDir());
    // Constructing the highlighter loads nothing. The languages are registered by the time the
    // first request is answered, so the order of these checks around the first themedRuns call
    // matters.
    EXPECT_FALSE(h.isRegistered());
    auto rust = themedRuns(h, QStringLiteral("rust"), QStringLiteral("fn main() { let s = \"x\"; }"));
    EXPECT_TRUE(h.isRegistered());
    EXPECT_GT(h.loadMillis(), 0);
    EXPECT_TRUE(has(rust, "fn", "keyword"));
    EXPECT_TRUE(has(rust, "main", "title"));
    EXPECT_TRUE(has(rust, "\"x\"", "string"));
    auto json = themedRuns(h, QStringLiteral("json"), QStringLiteral("{\"a\": 12}"));
    EXPECT_TRUE(has(json, "\"a\"", "attr"));
    EXPECT_TRUE(has(json, "12", "number"));
    EXPECT_TRUE(has(themedRuns(h, QStringLiteral("jsx"), QStringLiteral("const a = 1;")), "const", "keyword"));
    EXPECT_TRUE(has(themedRuns(h, QStringLiteral("tsx"), QStringLiteral("let a: number = 1;")), "number", "built_in"));
    EXPECT_TRUE(
        has(themedRuns(h, QStringLiteral("toml"), QStringLiteral("[server]\nport = 80")), "[server]", "section"));
    // The XML and Python modes use Unicode property classes in their names.
    auto python = themedRuns(h, QStringLiteral("py"), QStringLiteral("def größe(): pass"));
    EXPECT_TRUE(has(python, "def", "keyword"));
    EXPECT_TRUE(has(python, "größe", "title"));
    auto html = themedRuns(h, QStringLiteral("html"), QStringLiteral("<a href=\"x\">t</a>"));
    EXPECT_TRUE(has(html, "href", "attr"));
    EXPECT_TRUE(has(html, "\"x\"", "string"));
    // A tag ends at its '>': the text after it is no attribute, and the
    // closing tag is a tag again (Qt's RegExp source escapes slashes twice).
    for (const char* mode : {"html", "xml"}) {
        const auto runs = themedRuns(h, QString::fromLatin1(mode),
                                     QStringLiteral("<p class=\"a\">text after</p>\n<br/>tail <b>x</b>"));
        // The whole list is compared, not single entries. `text after`, `tail ` and `x` carry no
        // class and are dropped by themedRuns, so if any of them were taken for an attribute an
        // extra entry would break the equality.
        const std::vector<std::pair<QString, QString>> want = {
            {QStringLiteral("p"), QStringLiteral("name")},       {QStringLiteral("class"), QStringLiteral("attr")},
            {QStringLiteral("\"a\""), QStringLiteral("string")}, {QStringLiteral("p"), QStringLiteral("name")},
            {QStringLiteral("br"), QStringLiteral("name")},      {QStringLiteral("b"), QStringLiteral("name")},
            {QStringLiteral("b"), QStringLiteral("name")}};
        EXPECT_EQ(runs, want) << mode;
    }
    // Every fence name of the table is a registered language.
    for (const H::Language& l : H::languages()) {
        const QString name = QString::fromLatin1(l.name);
        themedRuns(h, name, QStringLiteral("x = 1\n"));
        ASSERT_NE(h.answerFor(name, QStringLiteral("x = 1\n")), nullptr);
        // Only the presence of code is asked for, since a language may find nothing to colour in
        // this line. A name the library does not know would leave the answer without code.
        EXPECT_TRUE(h.answerFor(name, QStringLiteral("x = 1\n"))->code) << l.name;
    }
    // Known answers are not asked again.
    h.request(QStringLiteral("rust"), QStringLiteral("fn main() { let s = \"x\"; }"), nullptr, nullptr);
    EXPECT_FALSE(h.isPending(QStringLiteral("rust"), QStringLiteral("fn main() { let s = \"x\"; }")));
}

TEST(KeltoCodeHighlighterEngine, OverrunStaysPlain) {
    // The time limit runs on this manual clock, so it expires only when the test advances it,
    // however slow the machine is.
    test::ScopedManualClock clock;
    H h(H::defaultDir());
    h.worker().setBeforeHighlightScript(QStringLiteral("for (;;) {}"));
    bool done = false;
    QObject context;
    h.request(QStringLiteral("go"), QStringLiteral("package main"), &context, [&] { done = true; });
    // The wait has to come before the first advance: time that passes before the timer is armed
    // does not count towards its deadline.
    ASSERT_TRUE(test::spinUntil([&] { return clock->pendingTimers() > 0; }, 30000));  // running, timer armed
    clock->advance(H::kTimeoutMs - 1);
    // Gives a premature answer the chance to arrive; without it the check below could pass merely
    // because nothing had been delivered yet.
    test::spinFor(50);
    EXPECT_FALSE(done);
    clock->advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 10000));
    const H::Answer* answer = h.answerFor(QStringLiteral("go"), QStringLiteral("package main"));
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->code);
    // The engine works on after an interruption.
    h.worker().setBeforeHighlightScript(QString());
    // Asks about other text than before, so the stored plain answer cannot serve it and the engine
    // has to run again.
    EXPECT_TRUE(has(themedRuns(h, QStringLiteral("go"), QStringLiteral("func f() {}")), "func", "keyword"));
}

TEST(KeltoCodeHighlighterEngine, MissingLibraryStaysPlain) {
    // With a directory that does not exist the callback still fires, which themedRuns relies on,
    // and a plain answer is stored.
    H h(QStringLiteral("/nonexistent/highlight"));
    EXPECT_TRUE(themedRuns(h, QStringLiteral("rust"), QStringLiteral("fn a() {}")).empty());
    ASSERT_NE(h.answerFor(QStringLiteral("rust"), QStringLiteral("fn a() {}")), nullptr);
    EXPECT_FALSE(h.answerFor(QStringLiteral("rust"), QStringLiteral("fn a() {}"))->code);
    EXPECT_FALSE(h.isRegistered());
}

TEST(KeltoCodeHighlighterEngine, MissingModuleStaysPlain) {
    const HighlightJsEngine::Factory absent =
        HighlightJsEngine::fromModule(QStringLiteral("/nonexistent/libkelto_highlight.so"));
    EXPECT_EQ(absent(), nullptr);
    EXPECT_EQ(absent(), nullptr);  // tried once, answered again without a second diagnostic
    HighlightJsWorker worker(KeltoCodeHighlighter::defaultDir(), absent);
    // Answered on the worker's thread: 1 for none, 2 for runs.
    std::atomic<int> answer{0};
    // Both flags are atomic because the worker's thread writes them while this thread polls.
    std::atomic<bool> started{false};
    worker.highlight(
        1, QStringLiteral("fn a() {}"), QStringLiteral("rust"), [&] { started = true; },
        [&](const std::optional<HighlightedCode>& code) { answer = code ? 2 : 1; });
    ASSERT_TRUE(test::spinUntil([&] { return answer != 0; }, 10000));
    EXPECT_EQ(answer, 1);
    // Without an engine no run begins, so the start callback stays silent and no loading time is
    // recorded.
    EXPECT_FALSE(started);
    EXPECT_EQ(worker.loadMillis(), 0);
    // The module beside the program is found and works.
    EXPECT_NE(HighlightJsEngine::make(), nullptr);
}

}  // namespace
}  // namespace kelto
