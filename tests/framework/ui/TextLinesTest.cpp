#include "framework/ui/TextLines.h"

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
