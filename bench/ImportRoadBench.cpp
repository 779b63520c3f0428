// A collection file of 1,000, 5,000 and 20,000 recipes (every tenth with a 240×180 picture)
// taken into an empty library the way a user does: the file opened in the running program,
// read and staged under the progress panel, the review filled, Import clicked, until the
// Recipes list holds every recipe and the result is told. Each stage is given on its own,
// with the longest time the window did not answer and the longest wait between two moves of
// the progress bar. Then the memory the program holds 30 s after the import against a fresh
// start on the library it made, the staging store's files, and the time a quit takes.
#include "app/files/File.h"
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/library/RecipesContent.h"
#include "app/shell/Content.h"
#include "app/shell/ProgressViewController.h"
#include "app/shell/SceneDelegate.h"
#include "bench/ProgramChild.h"
#include "framework/model/RecipeJSON.h"
#include "framework/ui/Button.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <map>

using namespace nimo;
using namespace nimo::bench;

namespace {

// The program runs in two roles. As parent it makes the collection files and, for each size,
// starts itself twice as a child: once to import the file, once to start afresh on the library
// that import left in the same home. In the importing child, Road watches the real windows by an
// event filter and a short timer, clicks Import, and reports named moments and figures. The parent
// turns those reports into counters, so no measurement shares a process with the making of the
// files.
constexpr int kSizes[] = {1000, 5000, 20000};
// A collection of 1,000 recipes thus holds 100 pictures.
constexpr int kPictureEvery = 10;
// The memory goal holds within this time of an import's end.
constexpr int kSettleMs = 30000;

// A small photo-like JPEG: a gradient with some grain.
QByteArray picture(int seed)
{
    QImage image(240, 180, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 240, 180);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    // The same seed gives the same grain again, so a collection's size does not drift between
    // runs.
    QRandomGenerator grain{quint32(seed)};
    for (int i = 0; i < 200; ++i)
        image.setPixel(int(grain.bounded(240)), int(grain.bounded(180)), grain.generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Everything here follows from the index alone, so a collection of a given size has the same
// recipes in every run.
pantry::Recipe::JSON recipe(int i)
{
    static const QStringList words = {QStringLiteral("Tomato"), QStringLiteral("Lentil"), QStringLiteral("Crème"),
                                      QStringLiteral("Basil"),  QStringLiteral("Garlic"), QStringLiteral("Lemon")};
    static const QStringList categories = {QStringLiteral("Soups"), QStringLiteral("Dinner"), QStringLiteral("Quick")};
    static const QUuid space = QUuid::fromString(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}"));
    // The third word puts a non-ASCII letter into titles, links and file names: recipe 2 is "Crème
    // soup number 2".
    const QString word = words[i % words.size()];
    pantry::Recipe::JSON json;
    // A name-based UUID: the same index always gives the same id, and different indexes give
    // different ones.
    json.setId(QUuid::createUuidV5(space, QString::number(i)).toString(QUuid::WithoutBraces).toUpper());
    // Recipes lie ten minutes apart, so no two share a date: recipe 3 is 1,800 seconds after
    // recipe 0.
    json.setDate(QDateTime::fromSecsSinceEpoch(1600000000 + qint64(i) * 600));
    json.setLink(QStringLiteral("https://www.example.com/recipes/%1-soup-%2").arg(word.toLower()).arg(i));
    json.setTitle(QStringLiteral("%1 soup number %2").arg(word).arg(i));
    json.setText(QStringLiteral("A warming bowl for cold evenings, with bread on the side and herbs on top."));
    json.setIngredients(QStringLiteral("# Soup\n2 %1s\n1 onion, chopped\n2 cloves garlic\n1 l vegetable stock\n"
                                       "200 ml cream\n# To serve\n1 handful of parsley\nsalt and pepper")
                            .arg(word.toLower()));
    json.setInstructions(QStringLiteral("Chop the onion and the garlic.\nSweat them in a little oil for 5 minutes.\n"
                                        "Add the rest and simmer for 20 minutes.\nBlend until smooth and season."));
    json.setNotes(QStringLiteral("Keeps two days in the fridge."));
    json.setYield(QStringLiteral("4"));
    json.setPrepTime(QStringLiteral("15 min"));
    json.setCookTime(QStringLiteral("25 min"));
    // Every fifth recipe gets one category, in turn: recipe 5 "Dinner", recipe 10 "Quick", recipe
    // 15 "Soups" again.
    if (i % 5 == 0)
        json.setCategories({categories[(i / 5) % categories.size()]});
    // Recipe 30 gets the picture of seed 3. The bytes go in as Base64 because JSON has no way to
    // hold raw binary data.
    if (i % kPictureEvery == 0)
        json.setImages({picture(i / kPictureEvery).toBase64()});
    return json;
}

// The collection file of a size, made once.
QString collectionFile(int count)
{
    // Static, so the folders and the files in them last until the program exits and can be used by
    // every run of a size.
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    // The first request for a size creates an empty pointer here. Filling it through the reference
    // below is what marks the size as made.
    auto& folder = made[count];
    const QString archive = QStringLiteral("/Soups %1.nimorecipes").arg(count);
    if (folder)
        return folder->path() + archive;
    folder = std::make_unique<QTemporaryDir>();
    // The loose files have a folder of their own beside the archive, so that the archive is not
    // packed into itself.
    const QString files = folder->filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    for (int i = 0; i < count; ++i) {
        const auto json = recipe(i);
        // The index leads the name and keeps it unique, as in "0-Tomato soup number 0.nimorecipe".
        // The file is closed at the end of each turn, so its content is written out before
        // packing.
        QFile file(QStringLiteral("%1/%2-%3.nimorecipe").arg(files).arg(i).arg(*json.title()));
        if (!file.open(QIODevice::WriteOnly) || file.write(*json.encode()) < 0)
            qFatal("a recipe file could not be written");
    }
    if (!File::Archiver(files).zip(folder->path() + archive))
        qFatal("the collection file could not be made");
    // Only the archive is needed from here on, and up to 20,000 loose files would otherwise stay
    // until exit.
    QDir(files).removeRecursively();
    return folder->path() + archive;
}

// The child's road: every moment reported as "<name>_at".
class Road : public QObject {
public:
    Road(Program& program, QString file, int count) : program_(program), file_(std::move(file)), count_(count)
    {
        // Installed on the application, because the progress panel does not exist yet and its show
        // event must be caught wherever it is created.
        qApp->installEventFilter(this);
        connect(&poll_, &QTimer::timeout, this, &Road::step);
    }

    void open()
    {
        // The stall watch and the "opened" moment come before the call, so time spent inside
        // openURLs() itself is counted.
        stall_.start();
        moment("opened");
        program_.scene()->openURLs({QUrl::fromLocalFile(file_)});
        // Stages found by polling are known to about 5 ms, or later if the window is not
        // answering.
        poll_.start(5);
    }

protected:
    // The progress panel's bar: each change of what it shows.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The gap clock starts when the panel appears, so the wait before the bar's first move
        // counts as well.
        if (event->type() == QEvent::Show)
            if (auto* panel = qobject_cast<ProgressViewController*>(watched); panel && !bar_) {
                bar_ = panel->progress();
                lastProgress_ = monotonicMs();
                connect(bar_, &QProgressBar::valueChanged, this, [this] { progressMoved(); });
            }
        // Hiding the bar's window ends the staging stage. The extra progressMoved() closes the
        // last gap, from the final move to the panel's end, and adds one to the step count.
        if (event->type() == QEvent::Hide && bar_ && watched == bar_->window() && !panelGone_) {
            panelGone_ = true;
            progressMoved();
            moment("staged");
        }
        // Events are only observed. Returning true would keep them from the widgets.
        return false;
    }

private:
    void progressMoved()
    {
        const double now = monotonicMs();
        // With moves at 100, 180 and 400 ms, the longest gap is 220.
        longestProgressGap_ = std::max(longestProgressGap_, now - lastProgress_);
        lastProgress_ = now;
        ++progressSteps_;
    }

    // Each timer tick tries to get one stage further and returns if that stage is not reached:
    // first the review with all its rows, then the list with all its recipes, then the visible
    // result.
    void step()
    {
        if (!reviewFilled_) {
            auto* review = Importer::currentReview();
            // The row count must match exactly, so a review that is still filling is passed over
            // until a later tick.
            if (!review || !review->isVisible() || review->snapshot().numberOfItems() != count_)
                return;
            reviewFilled_ = true;
            review_ = review;
            moment("review_filled");
            // Import is clicked only after the review has been drawn. The "import" moment is set
            // just before the click, so the work the click does at once belongs to the import
            // stage. Later ticks go on polling the list meanwhile.
            paint_ = std::make_unique<FirstPaint>(review, [this] {
                moment("review_painted");
                moment("import");
                if (review_)
                    review_->importButton()->click();
            });
            // The rows may have been drawn before this turn: the time of one more drawing is given.
            review->update();
            return;
        }
        auto* list = static_cast<RecipesContent&>(Content::recipes()).list();
        // Remembered in a flag so that the moment is reported once, although several more ticks
        // may pass before the result is told.
        if (!listed_) {
            if (!list || int(list->objects().size()) != count_)
                return;
            listed_ = true;
            moment("listed");
        }
        if (!resultShown())
            return;
        // Stopped first, or the following ticks would report the end again during the settling
        // time.
        poll_.stop();
        moment("told");
        report("longest_stall_ms", stall_.stop());
        report("longest_progress_gap_ms", longestProgressGap_);
        report("progress_steps", progressSteps_);
        report("memory_at_end_MB", residentMB());
        // The later figures are taken after the pause and before quitting, while the stores' files
        // still belong to a running program. The timer is tied to this object and does not fire if
        // it is gone.
        QTimer::singleShot(kSettleMs, this, [] {
            report("memory_settled_MB", residentMB());
            report("staging_files_MB", storeFilesMB(QStringLiteral("Pantry.sqlite")));
            report("library_files_MB", storeFilesMB(QStringLiteral("Larder.sqlite")));
            quitProgram();
        });
    }

    bool resultShown() const
    {
        // The match is on the exact text, such as "Imported 1000 recipes." with no thousands
        // separator. If the program's wording changes, the road never reaches "told".
        const QString told = QStringLiteral("Imported %1 recipes.").arg(count_);
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->isVisible() && label->text() == told)
                return true;
        return false;
    }

    Program& program_;
    QString file_;
    int count_;
    QTimer poll_;
    StallWatch stall_;
    // Guarded, as the bar belongs to the panel: the pointer turns null if the panel deletes it,
    // and the hide check tests for that.
    QPointer<QProgressBar> bar_;
    bool panelGone_ = false;
    double lastProgress_ = 0;
    double longestProgressGap_ = 0;
    int progressSteps_ = 0;
    bool reviewFilled_ = false;
    // Guarded too: the drawing callback comes later, when the review may already be closed.
    QPointer<DocumentRecipesViewController> review_;
    std::unique_ptr<FirstPaint> paint_;
    bool listed_ = false;
};

// Reads the file and count from fixed places in the arguments. main() checks that they are there
// before calling.
int roadChild(int argc, char** argv)
{
    const QString file = QString::fromLocal8Bit(argv[3]);
    const int count = QByteArray(argv[4]).toInt();
    // Declared outside the lambda, so that the object survives open() and lives as long as the
    // child program runs.
    std::unique_ptr<Road> road;
    return runProgramChild(argc, argv, [&](Program& program) {
        road = std::make_unique<Road>(program, file, count);
        road->open();
    });
}

// A start of the program on the library the road left, until it has settled as long.
int freshStartChild(int argc, char** argv)
{
    return runProgramChild(argc, argv, [](Program&) {
        QTimer::singleShot(kSettleMs, [] {
            report("memory_settled_MB", residentMB());
            quitProgram();
        });
    });
}

void BM_FileToList(benchmark::State& state, int count)
{
    // Made before the loop, so that building the collection is not part of any figure.
    const QString file = collectionFile(count);
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        // One home serves both children of a round, which is how the fresh start finds the
        // imported library. A new round begins with an empty one.
        QTemporaryDir home;
        const ChildRun road = runChild({QStringLiteral("road"), file, QString::number(count)}, home.path());
        // A child may end without completing the road, so the "told" moment is checked as well.
        // The end of its error output goes into the message.
        if (!road.finished || road.figure("told_at") < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the road did not end: ") + road.errors.right(2000)));
            return;
        }
        // Moments are in milliseconds, while the benchmark library expects seconds.
        state.SetIterationTime(road.between("opened", "told") / 1000.0);
        // The stages follow one another without overlap, and "import" comes directly after
        // "review_painted", so together they add up to almost the whole time from "opened" to
        // "told".
        state.counters["staged_ms"] = road.between("opened", "staged");
        state.counters["review_filled_ms"] = road.between("staged", "review_filled");
        state.counters["review_painted_ms"] = road.between("review_filled", "review_painted");
        state.counters["imported_listed_ms"] = road.between("import", "listed");
        state.counters["told_ms"] = road.between("listed", "told");
        // The process's CPU time of each stage: the fair figure on a busy machine.
        state.counters["staged_cpu_ms"] = road.cpuBetween("opened", "staged");
        state.counters["review_cpu_ms"] = road.cpuBetween("staged", "review_painted");
        state.counters["imported_told_cpu_ms"] = road.cpuBetween("import", "told");
        state.counters["road_cpu_ms"] = road.cpuBetween("opened", "told");
        state.counters["longest_stall_ms"] = road.figure("longest_stall_ms");
        state.counters["longest_progress_gap_ms"] = road.figure("longest_progress_gap_ms");
        state.counters["progress_steps"] = road.figure("progress_steps");
        state.counters["memory_at_end_MB"] = road.figure("memory_at_end_MB");
        state.counters["memory_30s_MB"] = road.figure("memory_settled_MB");
        state.counters["staging_files_MB"] = road.figure("staging_files_MB");
        state.counters["library_files_MB"] = road.figure("library_files_MB");
        state.counters["quit_ms"] = road.between("quit", "end");

        // Started only after the first child has ended, so the two never have the library open
        // together.
        const ChildRun fresh = runChild({QStringLiteral("fresh")}, home.path());
        if (!fresh.finished) {
            state.SkipWithError(qPrintable(QStringLiteral("the fresh start failed: ") + fresh.errors.right(2000)));
            return;
        }
        state.counters["fresh_start_ms"] = fresh.between("start", "painted");
        state.counters["fresh_memory_30s_MB"] = fresh.figure("memory_settled_MB");
        // Both values are taken after the same settling time, so they compare like with like: 300
        // MB against 200 MB gives 1.5.
        state.counters["memory_over_fresh"] = road.figure("memory_settled_MB") / fresh.figure("memory_settled_MB");
    }
}

void registerBenchmarks()
{
    // Each size becomes a benchmark of its own, such as "BM_FileToList/1000". One iteration is
    // enough for a size, as it already includes two settling times of 30 seconds.
    for (const int count : kSizes)
        benchmark::RegisterBenchmark(("BM_FileToList/" + std::to_string(count)).c_str(), BM_FileToList, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
}

} // namespace

int main(int argc, char** argv)
{
    // The child roles are settled before any application object exists here, because a child sets
    // up its program through runProgramChild().
    if (argc >= 3 && qstrcmp(argv[1], childFlag) == 0) {
        if (qstrcmp(argv[2], "road") == 0 && argc >= 5)
            return roadChild(argc, argv);
        if (qstrcmp(argv[2], "fresh") == 0)
            return freshStartChild(argc, argv);
        // Reached for an unknown role, and for "road" without its file and count.
        return 2;
    }
    QTemporaryDir home;
    // The environment is prepared before the application is created. The folder is declared first,
    // so it is removed only after the application is gone.
    test::prepareQtEnvironment(home.path());
    // The parent draws pictures but shows no windows, so it needs no widget application.
    QGuiApplication app(argc, argv);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
