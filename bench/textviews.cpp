// Recipe text views: a keystroke in a 20 KB text (restyle, formats of what changed, layout
// and drawing), switching that text from editing to showing (projection, hyphenation,
// layout, drawing), and hostile texts: 1 MB, a 100 KB line, thousands of mark-up pairs, and a
// megabyte pasted.
#include "bench/BenchMain.h"
#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/TextView.h"
#include "platform/ui/Animator.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace pantry;

namespace {

// Recipe instructions as cooks write them, repeated to the size asked.
QString instructions(qsizetype size)
{
    const QStringList paragraphs = {
        QStringLiteral("# Dough"),
        QStringLiteral("Whisk the flour, sugar and salt in a **large** bowl. Rub in the cold butter with your "
                       "fingertips until the mixture looks like coarse breadcrumbs."),
        QStringLiteral("Add the egg yolk and *just enough* iced water to bring it together, then wrap and chill "
                       "for 30 minutes."),
        QStringLiteral("Roll out on a floured surface and line the tin; see [blind baking](https://example.org/blind) "
                       "or [recipe:Shortcrust Pastry] for the details."),
        QStringLiteral("# Filling"),
        QStringLiteral("Simmer the apples with the lemon juice, cinnamon and a pinch of nutmeg for 10-15 minutes, "
                       "stirring now and then, until tender but not falling apart."),
        QStringLiteral("Spoon the filling into the case, cover with the lid and crimp the edges. Bake at 190 °C for "
                       "45 minutes until golden; let it rest for 1 hour before slicing."),
    };
    QString text;
    for (qsizetype i = 0; text.size() < size; ++i)
        text += paragraphs[i % paragraphs.size()] + u'\n';
    text.chop(1);
    return text;
}

// A recipe screen's column: the view in a scroll area, as it is shown.
struct Screen {
    QScrollArea area;
    TextView* view = new TextView;

    explicit Screen(const QString& text, bool editable = true, bool settles = true)
    {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(view);
        column->addStretch();
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(900, 700);
        view->setMarkdownEnabled(true);
        view->setMarkdownLinksEnabled(true);
        view->setShowsParagraphNumbers(true);
        view->setHasParagraphs(true);
        view->setParsesDuration(true);
        view->setUsesHyphenation(true);
        view->setEditable(editable);
        view->setString(text);
        area.show();
        if (settles)
            settle();
    }
    void settle()
    {
        view->document()->documentLayout()->documentSize();
        QApplication::processEvents();
    }
};

void report(benchmark::State& state, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p99_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)];
    state.counters["max_ms"] = milliseconds.back();
}

void KeystrokeInTwentyKilobyteText(benchmark::State& state)
{
    Screen screen(instructions(20000));
    screen.view->becomeFirstResponder();
    screen.settle();
    QTextCursor cursor = screen.view->textCursor();
    cursor.setPosition(int(screen.view->string().indexOf(u"lemon juice", 10000)));
    std::vector<double> times;
    bool typed = false;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("x"));
        typed = !typed;
        screen.settle();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(KeystrokeInTwentyKilobyteText)->Unit(benchmark::kMillisecond);

void SwitchTwentyKilobytesFromEditingToShown(benchmark::State& state)
{
    Screen screen(instructions(20000));
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        screen.view->becomeFirstResponder();
        screen.settle();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        screen.view->resignFirstResponder();
        screen.settle();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    report(state, times);
}
BENCHMARK(SwitchTwentyKilobytesFromEditingToShown)->Unit(benchmark::kMillisecond);

// Hostile texts, each shown, laid out, edited and typed in: a long text is laid out across
// turns of the event loop, and no step and no turn may come near 100 ms.
double slowestTurnUntilLaidOut(Screen& screen)
{
    double slowest = 0;
    do {
        QElapsedTimer clock;
        clock.start();
        QApplication::processEvents();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
    } while (!screen.view->isLaidOut());
    return slowest;
}

// How long an action takes, or a turn of the event loop after it until the text is laid out,
// whichever is longer. The action's own time is read before the turns after it run.
template<typename Action> double actionThenTurns(Screen& screen, const Action& action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    const double own = clock.nsecsElapsed() / 1e6;
    return std::max(own, slowestTurnUntilLaidOut(screen));
}

// The steps of every iteration, and the slowest of each step under its name.
class Steps {
public:
    explicit Steps(std::vector<const char*> names) : names_(std::move(names)), slowest_(names_.size()) { }

    void add(const std::vector<double>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            times_.push_back(steps[i]);
            slowest_[i] = std::max(slowest_[i], steps[i]);
        }
    }
    void report(benchmark::State& state) const
    {
        ::report(state, times_);
        for (size_t i = 0; i < names_.size(); ++i)
            state.counters[names_[i]] = slowest_[i];
    }

private:
    std::vector<const char*> names_;
    std::vector<double> times_;
    std::vector<double> slowest_;
};

void HostileText(benchmark::State& state, const QString& text)
{
    // Showing, a turn of laying out, starting to edit, typing, showing the edited text again.
    Steps steps({"show_ms", "turn_ms", "edit_ms", "type_ms", "shown_ms"});
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Screen screen(text, true, false);
        const double show = clock.nsecsElapsed() / 1e6;
        steps.add({show, slowestTurnUntilLaidOut(screen),
                   actionThenTurns(screen, [&] { screen.view->becomeFirstResponder(); }),
                   actionThenTurns(screen, [&] { screen.view->textCursor().insertText(QStringLiteral("x")); }),
                   actionThenTurns(screen, [&] { screen.view->resignFirstResponder(); })});
    }
    steps.report(state);
}

// A megabyte pasted into a short recipe being edited: the paste, each turn until it is laid
// out, and showing it.
void PasteOneMegabyte(benchmark::State& state)
{
    const QString pasted = instructions(1000000);
    Steps steps({"paste_ms", "turn_ms", "shown_ms"});
    for (auto _ : state) {
        Screen screen(instructions(500), true, false);
        slowestTurnUntilLaidOut(screen);
        screen.view->becomeFirstResponder();
        slowestTurnUntilLaidOut(screen);
        QApplication::clipboard()->setText(pasted);
        QElapsedTimer clock;
        clock.start();
        screen.view->paste();
        const double paste = clock.nsecsElapsed() / 1e6;
        steps.add({paste, slowestTurnUntilLaidOut(screen),
                   actionThenTurns(screen, [&] { screen.view->resignFirstResponder(); })});
    }
    steps.report(state);
}
BENCHMARK(PasteOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(2);

QString manyPairs()
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("**bold** *it* [link](u) ");
    return text;
}

BENCHMARK_CAPTURE(HostileText, OneMegabyte, instructions(1000000))->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(HostileText, HundredKilobyteLine, QString(instructions(100000)).replace(u'\n', u' '))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(HostileText, ThousandsOfPairs, manyPairs())->Unit(benchmark::kMillisecond)->Iterations(3);

// The patterns load in the background on first use; time the shown text with them in.
void waitForPatterns()
{
    platform::Animator::setAnimationsEnabled(false);
    QElapsedTimer loading;
    loading.start();
    while (!Hyphenator::forLanguage(QStringLiteral("en")) && loading.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .ready = waitForPatterns});
}
