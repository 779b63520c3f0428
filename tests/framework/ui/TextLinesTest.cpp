#include "framework/textviews/Hyphenator.h"
#include "framework/ui/TextLines.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace pantry;

// Titles in columns as narrow as a list leaves beside its row's buttons: the lines break between
// words, and a word longer than a line is broken with a hyphen, never cut without a mark.
TEST(TextLines, breakBetweenWordsAndMarkEveryBreakInsideOne)
{
    const QFont font = QApplication::font();
    const QString titles[] = {
        QStringLiteral("Mediterranean couscous salad"),
        QStringLiteral("Buttermilk pancakes"),
        QStringLiteral("Mushroom risotto with thyme"),
        QStringLiteral("Rindfleischsuppe mit Markklößchen"),
    };
    const QFontMetrics metrics(font);
    for (const QString& title : titles) {
        for (int width = 40; width <= 130; width += 5) {
            SCOPED_TRACE(QStringLiteral("%1 in %2 px").arg(title).arg(width).toStdString());
            const QList<TextLine> lines = wrappedLines(title, font, width);
            QString read;
            for (const TextLine& line : lines) {
                EXPECT_LE(metrics.horizontalAdvance(line.text), width + 1) << line.text.toStdString();
                if (line.text.endsWith(QLatin1Char('-')))
                    read += line.text.chopped(1);
                else
                    read += line.text + QLatin1Char(' ');
            }
            EXPECT_EQ(read.trimmed(), title) << "a word was cut without a mark, or something was lost";
        }
    }
}

TEST(TextLines, theLastLineAllowedTakesTheRestCutShortWithAnEllipsis)
{
    const QFont font = QApplication::font();
    const QList<TextLine> lines =
        wrappedLines(QStringLiteral("Slow roasted tomato and white bean soup with a crust of garlic bread"), font, 90, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().text.endsWith(QChar(0x2026))) << lines.last().text.toStdString();
}

// Long words across every width from a few letters up: a break stands between syllables unless
// the syllable alone is wider than the line, and never leaves a lone letter on either side.
TEST(TextLines, longWordsBreakBetweenSyllablesAndNeverLeaveALoneLetter)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    for (const QString& word : {QStringLiteral("Uncomplicated"), QStringLiteral("Schwarzwälderkirschtorte")}) {
        const auto language = Hyphenator::languageOf(word);
        ASSERT_TRUE(language);
        ASSERT_TRUE(nimo::test::waitFor([&] { return Hyphenator::forLanguage(*language) != nullptr; }, 120000));
        QList<qsizetype> bounds = Hyphenator::forLanguage(*language)->points(word);
        ASSERT_FALSE(bounds.isEmpty());
        bounds.prepend(0);
        bounds.append(word.size());
        for (int width = 4 * metrics.horizontalAdvance(QLatin1Char('m')); width <= metrics.horizontalAdvance(word);
             width += 3) {
            SCOPED_TRACE(QStringLiteral("%1 in %2 px").arg(word).arg(width).toStdString());
            qsizetype at = 0;
            for (const TextLine& line : wrappedLines(word, font, width)) {
                if (!line.text.endsWith(QLatin1Char('-')))
                    continue;
                const qsizetype start = at;
                at += line.text.size() - 1;
                EXPECT_GE(at - start, 1) << line.text.toStdString();
                EXPECT_GE(at, 2) << "a lone first letter";
                EXPECT_GE(word.size() - at, 3) << "a lone last letter";
                if (bounds.contains(at))
                    continue;
                // Inside a syllable: only where that syllable does not fit the line.
                const auto next = std::upper_bound(bounds.begin(), bounds.end(), at);
                const QString syllable = word.mid(*(next - 1), *next - *(next - 1));
                EXPECT_GE(metrics.horizontalAdvance(syllable + QLatin1Char('-')), width - 2)
                    << "broke \"" << syllable.toStdString() << "\" at " << at;
            }
        }
    }
}
