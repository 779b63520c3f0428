// Symbols on a dense screen: a list row, the recipe screen's bar and cook mode's controls are
// drawn by child programs started at scales 1, 1.5 and 2 (the scale is read once, when the
// application starts). Every symbol must cover the same part of its row or button at each
// scale, drawn with the screen's pixels rather than enlarged from fewer.
#include "app/cooking/CookingController.h"
#include "app/library/RecipeBar.h"
#include "app/library/RecipeListViewCell.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "screens/Gallery.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Set only in the child programs: where they write what they measured.
constexpr char measurementsVariable[] = "NIMO_SYMBOL_MEASUREMENTS";
const QString childTest = QStringLiteral("SymbolDensity.DrawnAtTheScaleOfThisProgram");
// A symbol name nobody drew: the row keeps the symbol's room and draws nothing in it.
const QString noSymbol = QStringLiteral("no.symbol.drawn");
// Softer differences are the faint fringe of antialiasing, which a denser screen draws where
// a coarser one leaves nothing.
constexpr int inkThreshold = 32;

int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Where two pictures of one widget differ, in the widget's own pixels, and how much of that is
// soft edge rather than full colour: a shape enlarged from fewer pixels is mostly edge.
struct Ink {
    QRectF extent;
    double soft = 0;
};

Ink inkBetween(QImage before, QImage after)
{
    const qreal ratio = before.devicePixelRatio();
    before = before.convertToFormat(QImage::Format_ARGB32);
    after = after.convertToFormat(QImage::Format_ARGB32);
    QRect pixels;
    int strongest = 0;
    QList<int> changes;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const int change = difference(before.pixel(x, y), after.pixel(x, y));
            if (change < inkThreshold)
                continue;
            pixels |= QRect(x, y, 1, 1);
            strongest = std::max(strongest, change);
            changes.append(change);
        }
    }
    const auto soft = std::count_if(changes.begin(), changes.end(), [&](int c) { return c < strongest * 3 / 4; });
    return {QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio),
            changes.isEmpty() ? 0.0 : double(soft) / changes.size()};
}

QImage picture(QWidget* widget)
{
    return widget->grab().toImage();
}

// The widget drawn as it is and after the change.
Ink changedBy(QWidget* widget, const std::function<void()>& change)
{
    const QImage before = picture(widget);
    change();
    return inkBetween(before, picture(widget));
}

QJsonObject measured(const Ink& ink)
{
    return {{QStringLiteral("width"), ink.extent.width()},
            {QStringLiteral("height"), ink.extent.height()},
            {QStringLiteral("soft"), ink.soft}};
}

// A recipe row painted as the list paints it.
class RowView final : public QWidget {
public:
    nimo::RecipeListViewCell cell;

    RowView()
    {
        cell.title = QStringLiteral("Tomato Soup");
        cell.info = {{QStringLiteral("flag.fill"), {}},
                     {QStringLiteral("timer"), QStringLiteral("45 min")},
                     {QStringLiteral("tag"), QStringLiteral("Soups")},
                     {QStringLiteral("book.closed"), QStringLiteral("example.com")}};
        cell.description = QStringLiteral("A bright, quick soup.");
        cell.backgroundConfiguration.backgroundColor = pantry::Color::systemBackground();
        resize(480, cell.heightForWidth(480));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        cell.paint(&painter, rect(), {}, this);
    }
};

QPixmap filled(const QColor& color, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// A picture whose middle half is blue in a red frame: shown whole, the blue is half the
// thumbnail's width; shown enlarged, more.
QPixmap framedPicture()
{
    QPixmap pixmap = filled(Qt::red, 400);
    QPainter painter(&pixmap);
    painter.fillRect(100, 100, 200, 200, Qt::blue);
    return pixmap;
}

void measureRow(QJsonObject& into)
{
    RowView row;
    for (qsizetype i = 0; i < row.cell.info.size(); ++i) {
        const QString name = row.cell.info[i].symbol;
        into[QStringLiteral("row ") + name] = measured(changedBy(&row, [&] { row.cell.info[i].symbol = noSymbol; }));
    }
    row.cell.thumbnail = filled(Qt::red, 400);
    into[QStringLiteral("row thumbnail middle")] =
        measured(changedBy(&row, [&] { row.cell.thumbnail = framedPicture(); }));
    // The placeholder against the same row with the thumbnail's place left blank.
    row.cell.thumbnail = QPixmap();
    const QImage placeholder = picture(&row);
    row.cell.thumbnail = filled(Qt::red, 400);
    const QImage red = picture(&row);
    row.cell.thumbnail = filled(Qt::blue, 400);
    const QRectF place = inkBetween(red, picture(&row)).extent;
    QImage blank = placeholder;
    QPainter painter(&blank);
    painter.fillRect(place, placeholder.pixelColor(0, 0));
    painter.end();
    into[QStringLiteral("row placeholder")] = measured(inkBetween(blank, placeholder));
}

// Each symbol of the buttons under the widget, against the button with its symbol drawn in no
// colour (a button without a symbol would move its title into the symbol's room).
void measureButtons(const QString& prefix, QWidget* widget, QJsonObject& into)
{
    for (pantry::Button* button : widget->findChildren<pantry::Button*>()) {
        if (!button->isVisibleTo(widget) || button->imageName().isEmpty())
            continue;
        const QString name = prefix + button->imageName();
        into[name] = measured(changedBy(button, [button] { button->setContentTintColor(QColor(Qt::transparent)); }));
    }
}

void measureRecipeBar(nimo::RecipeBar::Mode mode, QJsonObject& into)
{
    nimo::RecipeBar bar;
    bar.resize(480, nimo::RecipeBar::height);
    bar.setMode(mode);
    for (pantry::BarButton* button : {bar.buttonNew(), bar.buttonEdit()}) {
        if (bar.alpha(button) < 1)
            continue;
        const QString name = QStringLiteral("recipe bar ") + button->imageName();
        into[name] = measured(changedBy(button, [button] { button->setContentTintColor(QColor(Qt::transparent)); }));
    }
}

void measureCookMode(QJsonObject& into)
{
    const auto& entries = nimo::screens::entries();
    const auto cooking = std::find_if(entries.begin(), entries.end(), [](const nimo::screens::Entry& entry) {
        return entry.name == QLatin1String("cooking-mode");
    });
    ASSERT_NE(cooking, entries.end());
    const auto window = nimo::screens::show(*cooking, QSize(1024, 700));
    auto* controller = window->findChild<nimo::CookingController*>();
    ASSERT_NE(controller, nullptr);
    measureButtons(QStringLiteral("cooking "), controller, into);
}

QJsonObject drawnAt(double scale, const QString& folder)
{
    const QString file = QStringLiteral("%1/%2.json").arg(folder).arg(scale);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    environment.insert(QString::fromLatin1(measurementsVariable), file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
    child.waitForFinished(-1);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "drawing at scale " << scale;
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(written.readAll()).object();
}

} // namespace

// Runs only as the child program that the test below starts at a scale.
TEST(SymbolDensity, DrawnAtTheScaleOfThisProgram)
{
    const QString file = qEnvironmentVariable(measurementsVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "drawn in the child programs of SymbolDensity.SymbolsKeepTheirShareAndSharpnessAtEveryScale";
    nimo::screens::prepare();
    QJsonObject symbols;
    measureRow(symbols);
    measureRecipeBar(nimo::RecipeBar::Mode::new_, symbols);
    measureRecipeBar(nimo::RecipeBar::Mode::edit, symbols);
    measureCookMode(symbols);
    const QJsonObject all{{QStringLiteral("ratio"), QApplication::primaryScreen()->devicePixelRatio()},
                          {QStringLiteral("symbols"), symbols}};
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(all).toJson());
}

TEST(SymbolDensity, SymbolsKeepTheirShareAndSharpnessAtEveryScale)
{
    QTemporaryDir folder;
    const QJsonObject base = drawnAt(1, folder.path());
    ASSERT_EQ(base.value(QStringLiteral("ratio")).toDouble(), 1.0);
    const QJsonObject symbols = base.value(QStringLiteral("symbols")).toObject();
    for (const char* name :
         {"row flag.fill", "row timer", "row tag", "row book.closed", "row thumbnail middle", "row placeholder",
          "recipe bar plus.circle.fill", "recipe bar ellipsis", "cooking xmark", "cooking timer", "cooking plus"})
        EXPECT_GT(symbols.value(QLatin1String(name)).toObject().value(QStringLiteral("width")).toDouble(), 0) << name;
    const auto meanSoftness = [](const QJsonObject& drawn) {
        double sum = 0;
        for (const QJsonValue& symbol : drawn)
            sum += symbol.toObject().value(QStringLiteral("soft")).toDouble();
        return drawn.isEmpty() ? 0.0 : sum / drawn.size();
    };
    for (const double scale : {1.5, 2.0}) {
        const QJsonObject dense = drawnAt(scale, folder.path());
        ASSERT_EQ(dense.value(QStringLiteral("ratio")).toDouble(), scale);
        const QJsonObject drawn = dense.value(QStringLiteral("symbols")).toObject();
        for (auto it = symbols.begin(); it != symbols.end(); ++it) {
            for (const QString& side : {QStringLiteral("width"), QStringLiteral("height")}) {
                const double expected = it.value().toObject().value(side).toDouble();
                EXPECT_NEAR(drawn.value(it.key()).toObject().value(side).toDouble(), expected,
                            std::max(1.5, expected * 0.1))
                    << it.key().toStdString() << " " << side.toStdString() << " at scale " << scale;
            }
        }
        // Drawn with the screen's pixels, a shape's edges take a smaller part of it as the
        // scale grows; enlarged from fewer pixels, they take as much or more.
        EXPECT_LT(meanSoftness(drawn), 0.85 * meanSoftness(symbols)) << "at scale " << scale;
    }
}
