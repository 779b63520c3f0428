// A recipe's title too long for its line, wide and narrow, in its list row and on the recipe
// screen: its words break between syllables and every break shows a hyphen.
#include "framework/textviews/Hyphenator.h"
#include "framework/textviews/TextView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

using namespace nimo;

namespace {

constexpr QChar softHyphen(0x00AD);

class TitleBreaksFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        if (HasFatalFailure())
            return;
        resize(GetParam(), 800);
    }

    // The syllables of the title's words, once the patterns of its language are in.
    static QList<qsizetype> syllables(const QString& title)
    {
        const auto language = pantry::Hyphenator::languageOf(title);
        EXPECT_TRUE(language);
        const pantry::Hyphenator* hyphenator = nullptr;
        EXPECT_TRUE(test::waitFor(
            [&] { return (hyphenator = pantry::Hyphenator::forLanguage(language.value_or(QString()))) != nullptr; },
            120000));
        return hyphenator ? hyphenator->textPoints(title) : QList<qsizetype>();
    }

    // The positions in the title where its shown lines break a word, each line given as it shows
    // (a broken one ends with its hyphen); a word cut without a hyphen fails.
    static QList<qsizetype> breaks(const QString& title, const QStringList& lines)
    {
        QList<qsizetype> found;
        qsizetype at = 0;
        for (const QString& line : lines) {
            const bool hyphenated = line.endsWith(QLatin1Char('-'));
            const QString piece = (hyphenated ? line.chopped(1) : line).trimmed();
            at = title.indexOf(piece, at);
            EXPECT_GE(at, 0) << "\"" << piece.toStdString() << "\" is not part of the title";
            if (at < 0)
                return found;
            at += piece.size();
            const bool insideWord =
                at < title.size() && title.at(at - 1).isLetterOrNumber() && title.at(at).isLetterOrNumber();
            EXPECT_EQ(hyphenated, insideWord) << "\"" << line.toStdString() << "\" of \"" << title.toStdString() << "\"";
            if (hyphenated && insideWord)
                found.append(at);
        }
        EXPECT_EQ(at, title.size()) << "the lines lost the title's end";
        return found;
    }

    // The title's lines as its row in the list draws them, from the top.
    static QStringList rowLines(const std::shared_ptr<RecipeObject>& recipe, const QString& title)
    {
        const QPoint centre = rowCentre(recipe);
        QAbstractItemView* view = recipes().list()->rows()->collectionView();
        const QRect row = view->visualRect(view->indexAt(centre));
        QList<test::DrawnItem> texts;
        for (const test::DrawnItem& item : test::drawnItems(view->viewport())) {
            const QString piece = item.text.endsWith(QLatin1Char('-')) ? item.text.chopped(1) : item.text;
            if (item.kind == test::DrawnItem::Kind::text && row.contains(item.rect.center().toPoint()) &&
                !piece.trimmed().isEmpty() && title.contains(piece.trimmed()))
                texts.append(item);
        }
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.rect.top() < b.rect.top(); });
        QStringList lines;
        for (const test::DrawnItem& item : texts)
            lines << item.text;
        return lines;
    }

    // The title's lines as the recipe screen lays them out, a break at a soft hyphen shown as one.
    static QStringList screenLines()
    {
        QStringList lines;
        const QTextDocument* document = recipeScreen()->titleView()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                QString text = block.text().mid(line.textStart(), line.textLength());
                const bool hyphenated = text.endsWith(softHyphen);
                text.remove(softHyphen);
                lines << (hyphenated ? text + QLatin1Char('-') : text);
            }
        }
        return lines;
    }
};

TEST_P(TitleBreaksFlow, LongWordsBreakBetweenSyllablesWithAHyphen)
{
    const QString titles[] = {
        QStringLiteral("Schwarzwälderkirschtorte"),
        QStringLiteral("Uncomplicated Weeknight Mushroom Stroganoff"),
        QStringLiteral("Incomprehensibilities"),
    };
    int broken = 0;
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QList<qsizetype> points = syllables(title);
        const auto recipe = libraryRecipe(title);
        showList();
        settle();
        const QStringList inRow = rowLines(recipe, title);
        SCOPED_TRACE(("row: " + inRow.join(QLatin1Char('|'))).toStdString());
        for (const qsizetype at : breaks(title, inRow)) {
            EXPECT_TRUE(points.contains(at)) << "the row breaks a syllable at " << at;
            ++broken;
        }

        openRecipe(recipe);
        ASSERT_TRUE(test::waitFor([&] { return screenLines().join(QString()).remove(QLatin1Char('-')) ==
                                               QString(title).remove(QLatin1Char('-')); }));
        settle();
        const QStringList onScreen = screenLines();
        SCOPED_TRACE(("screen: " + onScreen.join(QLatin1Char('|'))).toStdString());
        for (const qsizetype at : breaks(title, onScreen)) {
            EXPECT_TRUE(points.contains(at)) << "the screen breaks a syllable at " << at;
            ++broken;
        }
    }
    EXPECT_GT(broken, 0) << "no title was long enough to break";
}

// Opened at once after the start, while the patterns may still be loading, a word wider than the
// line breaks with a hyphen, leaving no lone letter; once they are in, the title is laid out again
// at its syllables.
TEST_P(TitleBreaksFlow, WordsWiderThanTheLineShowAHyphenBeforeAndAfterThePatternsAreIn)
{
    for (const QString& title : {QStringLiteral("Schwarzwälderkirschtorte")}) {
        SCOPED_TRACE(title.toStdString());
        openRecipe(libraryRecipe(title));
        ASSERT_TRUE(test::waitFor([&] { return screenLines().join(QString()).remove(QLatin1Char('-')) == title; }));
        {
            const QStringList onScreen = screenLines();
            SCOPED_TRACE(("screen: " + onScreen.join(QLatin1Char('|'))).toStdString());
            for (const qsizetype at : breaks(title, onScreen))
                EXPECT_TRUE(at >= 2 && title.size() - at >= 3) << "a lone letter at " << at;
        }
        const QList<qsizetype> points = syllables(title);
        const auto atSyllables = [&] {
            const QStringList lines = screenLines();
            for (qsizetype i = 0, at = 0; i + 1 < lines.size(); ++i) {
                at += QString(lines[i]).remove(QLatin1Char('-')).trimmed().size();
                if (lines[i].endsWith(QLatin1Char('-')) && !points.isEmpty() && !points.contains(at))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(test::waitFor(atSyllables));
        const QStringList onScreen = screenLines();
        SCOPED_TRACE(("screen: " + onScreen.join(QLatin1Char('|'))).toStdString());
        breaks(title, onScreen);
    }
}

// Window widths whose lines end at other letters of the titles.
INSTANTIATE_TEST_SUITE_P(Widths, TitleBreaksFlow, ::testing::Values(1024, 1100, 1180, 360, 390, 420, 450, 480),
                         [](const auto& info) {
                             return (info.param > 700 ? "regular" : "compact") + std::to_string(info.param);
                         });

} // namespace
