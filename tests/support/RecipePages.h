/*
 * Draws a recipe onto a single page image, can spoil that image the way a camera would, and scores
 * how much of the text was read back. recipePage lays out a Recipe from top to bottom: each drawn
 * part returns its rectangle, whose bottom decides where the next part starts, while the words are
 * collected in the same order. photographed makes a degraded copy of the same size, for which the
 * rectangles hold only roughly. wordAccuracy then compares the collected words with the recognised
 * ones. The functions share no state; the page measures are constants.
 */
#pragma once

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

// Recipe pages as a printer would put them on A4 paper at 300 dpi, for reading them back with
// text recognition: a title, a description, ingredient lines beside a picture, numbered steps
// and a note, each part with the rectangle it takes on the page.
namespace nimo::test {

// The sample recipes fill the fields by position, so their order matters. Steps carry no number
// here, because recipePage adds it when drawing.
struct Recipe {
    QString title;
    QString description;
    QString ingredientsHeading;
    QStringList ingredients;
    QString stepsHeading;
    QStringList steps;
    QString notes;
};

inline Recipe tomatoSoup()
{
    return {QStringLiteral("Tomato Soup with Basil"),
            QStringLiteral("A bright, simple soup for late summer, when tomatoes are at their best. It takes about "
                           "forty minutes and keeps well for three days."),
            QStringLiteral("Ingredients"),
            {QStringLiteral("1 kg ripe tomatoes"), QStringLiteral("2 tablespoons olive oil"),
             QStringLiteral("1 large onion, chopped"), QStringLiteral("3 cloves garlic, sliced"),
             QStringLiteral("500 ml vegetable stock"), QStringLiteral("1 teaspoon sugar"),
             QStringLiteral("Salt and black pepper"), QStringLiteral("A handful of fresh basil leaves")},
            QStringLiteral("Method"),
            {QStringLiteral("Heat the oil in a large pot over medium heat and cook the onion for eight minutes, "
                            "until it is soft and golden."),
             QStringLiteral("Add the garlic and cook for one more minute, stirring all the time."),
             QStringLiteral("Cut the tomatoes into quarters, add them with the stock and the sugar, and simmer for "
                            "twenty minutes with the lid half on."),
             QStringLiteral("Blend the soup until smooth, season with salt and pepper, and stir in the torn basil "
                            "just before serving.")},
            QStringLiteral("Serve with crusty bread. The soup freezes well for up to two months.")};
}

// German text, so that umlauts and a decimal comma ("1,5 kg") are on the page too.
inline Recipe appleCake()
{
    return {QStringLiteral("Apfelkuchen vom Blech"),
            QStringLiteral("Ein saftiger Kuchen für den Herbst, der schnell gemacht ist und viele Gäste satt macht. "
                           "Am Vortag gebacken schmeckt er fast noch besser."),
            QStringLiteral("Zutaten"),
            {QStringLiteral("250 g weiche Butter"), QStringLiteral("200 g Zucker"), QStringLiteral("4 Eier"),
             QStringLiteral("400 g Mehl"), QStringLiteral("1 Päckchen Backpulver"), QStringLiteral("150 ml Milch"),
             QStringLiteral("1,5 kg säuerliche Äpfel"), QStringLiteral("2 EL Zimt und Zucker")},
            QStringLiteral("Zubereitung"),
            {QStringLiteral("Den Backofen auf 180 Grad vorheizen und ein Blech mit Backpapier auslegen."),
             QStringLiteral("Butter und Zucker schaumig schlagen, dann die Eier einzeln unterrühren."),
             QStringLiteral("Mehl, Backpulver und Milch dazugeben und alles zu einem glatten Teig verrühren."),
             QStringLiteral("Die Äpfel schälen, in Spalten schneiden und auf dem Teig verteilen. Mit Zimt und Zucker "
                            "bestreuen und etwa 40 Minuten backen.")},
            QStringLiteral("Der Kuchen schmeckt am besten lauwarm mit geschlagener Sahne.")};
}

struct RecipePage {
    QImage image;
    // Every word on the page in reading order.
    QStringList words;
    // Where each part lies, in pixels.
    QRect title;
    QRect description;
    // The entries only: the heading above them lies outside the rectangle, though its words are in
    // the list. The same holds for the steps.
    QRect ingredients;
    QRect steps;
    QRect notes;
    QRect picture;
};

namespace pages {

constexpr int dpi = 300;
// A4 is 210 by 297 mm: 210 / 25.4 * 300 gives 2480 pixels, 297 / 25.4 * 300 gives 3508. A change
// of dpi needs new values here and for the margin.
constexpr int width = 2480;
constexpr int height = 3508;
constexpr int margin = 240;

// A point is 1/72 inch, so 12 points become 12 * 300 / 72 = 50 pixels and 14 points round from
// 58.3 to 58.
inline int pixels(double points)
{
    return int(std::lround(points * dpi / 72.0));
}

// Draws the text wrapped into the width from the top-left point; the rectangle it took.
inline QRect drawWrapped(QPainter& painter, const QFont& font, const QString& text, QPoint topLeft, int width)
{
    QTextLayout layout(text, font, painter.device());
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many words the line takes, so it must be set before the height is
        // read and the next line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    layout.draw(&painter, topLeft);
    // As wide as the column it was given, not as the longest line; the height is rounded up so
    // that no part of a pixel row is lost.
    return QRect(topLeft, QSize(width, int(std::ceil(y))));
}

// Splits at spaces only, so punctuation stays with its word: "onion," with its comma is one word.
inline QStringList wordsOf(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace pages

// The recipe set in the font family (body 12 pt, title 24 pt) on a white A4 page.
inline RecipePage recipePage(const Recipe& recipe, const QString& family)
{
    using namespace pages;
    RecipePage page;
    page.image = QImage(width, height, QImage::Format_RGB32);
    page.image.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.image.setDotsPerMeterY(qRound(dpi / 0.0254));
    page.image.fill(Qt::white);
    QPainter painter(&page.image);
    painter.setPen(Qt::black);
    QFont body(family);
    // Sizes are set in pixels, so they do not depend on the resolution of the screen or the image.
    body.setPixelSize(pixels(12));
    QFont heading(body);
    heading.setBold(true);
    QFont title(family);
    title.setPixelSize(pixels(24));
    title.setBold(true);
    // 2480 - 2 * 240 leaves 2000 pixels for the text.
    const int text = width - 2 * margin;
    const int gap = pixels(14);

    int y = margin;
    page.title = drawWrapped(painter, title, recipe.title, {margin, y}, text);
    page.words += wordsOf(recipe.title);
    y = page.title.bottom() + gap;
    page.description = drawWrapped(painter, body, recipe.description, {margin, y}, text);
    page.words += wordsOf(recipe.description);
    y = page.description.bottom() + gap;

    const QRect ingredientsHeading = drawWrapped(painter, heading, recipe.ingredientsHeading, {margin, y}, text);
    page.words += wordsOf(recipe.ingredientsHeading);
    y = ingredientsHeading.bottom() + gap / 2;
    const int column = text / 2;
    // With height 0 the bottom lies one above y, so the first entry, drawn at bottom + 1, starts
    // exactly at y. Each entry then stretches the rectangle down to its own end.
    page.ingredients = QRect(margin, y, column, 0);
    for (const QString& line : recipe.ingredients) {
        const QRect drawn = drawWrapped(painter, body, line, {margin, page.ingredients.bottom() + 1}, column);
        page.ingredients.setBottom(drawn.bottom());
        page.words += wordsOf(line);
    }
    // A picture of the dish beside the ingredients: a warm gradient.
    page.picture = QRect(margin + column + gap, y, column - gap, page.ingredients.height());
    QLinearGradient gradient(page.picture.topLeft(), page.picture.bottomRight());
    gradient.setColorAt(0, QColor(200, 60, 40));
    gradient.setColorAt(1, QColor(240, 170, 60));
    painter.fillRect(page.picture, gradient);
    y = page.ingredients.bottom() + gap;

    const QRect stepsHeading = drawWrapped(painter, heading, recipe.stepsHeading, {margin, y}, text);
    page.words += wordsOf(recipe.stepsHeading);
    y = stepsHeading.bottom() + gap / 2;
    page.steps = QRect(margin, y, text, 0);
    const int indent = pixels(24);
    for (qsizetype i = 0; i < recipe.steps.size(); ++i) {
        const QString number = QString::number(i + 1) + QLatin1Char('.');
        // The number's rectangle is dropped: the step's text, drawn from the same top beside it,
        // decides where the next step starts.
        drawWrapped(painter, body, number, {margin, y}, indent);
        const QRect drawn = drawWrapped(painter, body, recipe.steps[i], {margin + indent, y}, text - indent);
        page.words += number;
        page.words += wordsOf(recipe.steps[i]);
        page.steps.setBottom(drawn.bottom());
        y = drawn.bottom() + gap;
    }
    page.notes = drawWrapped(painter, body, recipe.notes, {margin, y}, text);
    page.words += wordsOf(recipe.notes);
    return page;
}

// The page as a phone photographs it: turned a little, slightly out of focus, grainy and
// lit unevenly. The same seed gives the same picture.
inline QImage photographed(const QImage& page, quint32 seed = 7)
{
    QTransform turn;
    turn.rotate(1.5);
    QImage turned(page.size(), QImage::Format_RGB32);
    turned.fill(Qt::white);
    {
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(page.width() / 2.0, page.height() / 2.0);
        // The true combines the turn with the translation before it; otherwise it would replace
        // it. Together with the offset below, the page turns about its centre, not its corner.
        painter.setTransform(turn, true);
        painter.drawImage(QPointF(-page.width() / 2.0, -page.height() / 2.0), page);
    }
    // Out of focus: down to 40% and back up.
    const QImage soft = turned.scaled(turned.size() * 0.4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .scaled(turned.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The loop below reads each row as 32-bit QRgb values, so the format must be certain after
    // scaling.
    QImage photo = soft.convertToFormat(QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        // Light falls off towards the bottom of the page.
        const double light = 1.0 - 0.18 * y / photo.height();
        for (int x = 0; x < photo.width(); ++x) {
            // From -30 to 30, drawn once a pixel and added to all three channels, so the grain is
            // grey. The clamp is needed: white at the top with +30 would be 285.
            const int noise = int(random.bounded(61)) - 30;
            const auto channel = [&](int v) { return std::clamp(int(v * light) + noise, 0, 255); };
            row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
        }
    }
    return photo;
}

// The share of the expected words read right: one less the word edit distance over the count.
inline double wordAccuracy(const QStringList& expected, const QStringList& read)
{
    // Two rows of the edit distance table are enough: previous[j] is the cost of turning the
    // expected words handled so far into the first j read words. At the start that is j
    // insertions.
    std::vector<int> previous(read.size() + 1);
    std::vector<int> current(read.size() + 1);
    for (qsizetype j = 0; j <= read.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= read.size(); ++j) {
            // Words must match exactly, including case and punctuation. One of four words misread
            // gives 0.75; a word read as two pieces costs a substitution and an insertion, giving
            // 0.5.
            const int substitution = previous[j - 1] + (expected[i - 1] == read[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The last swap left the final row in previous. Many surplus words can push the result below
    // zero: two expected and five unrelated read give 1 - 5 / 2 = -1.5.
    return expected.isEmpty() ? 1.0 : 1.0 - double(previous[read.size()]) / double(expected.size());
}

} // namespace nimo::test
