// Every screen of the gallery drawn as a German desktop starts the program: no text a screen
// shows may still be one of the English table's, unless the German table keeps it on purpose.
#include "framework/ui/Appearance.h"
#include "framework/ui/Localized.h"
#include "framework/viewer/InfoView.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Animator.h"
#include "screens/Gallery.h"
#include "tests/support/ShownTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace nimo::screens {
void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << entry.name.toStdString();
}
} // namespace nimo::screens

namespace {

// The program's language is read from the environment on the first text it looks up; this
// runs before the program starts, as a German session's environment would be.
const bool inGerman = [] {
    qputenv("LANGUAGE", "de");
    qputenv("LC_ALL", "de_DE.UTF-8");
    return true;
}();

QJsonObject table(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject stringTable(const QString& language)
{
    return table(QStringLiteral(":/bundle/%1/Localizable.json").arg(language));
}

// The keys whose text a language keeps as it is in English, on purpose.
QJsonObject sameAsEnglish(const QString& language)
{
    return table(QStringLiteral(NIMO_SOURCE_DIR "/resources/strings/%1/SameAsEnglish.json").arg(language));
}

// A shown text as its table entry reads: without the trailing ellipsis that a command adds.
QString plain(QString text)
{
    text = text.trimmed();
    for (const QString& ellipsis : {QStringLiteral("…"), QStringLiteral("...")}) {
        if (text.endsWith(ellipsis))
            text.chop(ellipsis.size());
    }
    return text.trimmed();
}

int words(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// The English table, each text as a pattern in which its placeholders stand for any text.
class EnglishTexts {
public:
    EnglishTexts()
    {
        const QJsonObject english = stringTable(QStringLiteral("en"));
        const QJsonObject kept = sameAsEnglish(QStringLiteral("de"));
        const QRegularExpression placeholder(QStringLiteral("%(?:d|@|\\d)"));
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QString text = plain(it.value().toString());
            if (text.isEmpty())
                continue;
            if (kept.contains(it.key())) {
                allowed_.insert(text);
                continue;
            }
            QString pattern = QRegularExpression::escape(text);
            pattern.replace(QRegularExpression(QStringLiteral("\\\\?%(?:d|@|\\d)")), QStringLiteral(".+"));
            entries_.append({text, QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                             placeholder.match(text).hasMatch()});
        }
        // The longest entry a text holds names it: "No recipes in" rather than "No recipes".
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.text.size() > b.text.size(); });
    }

    // The English text a shown text still is: the whole of an entry (its placeholders filled), an
    // entry that starts the text and names something after it, or a line of a long entry that
    // wrapped.
    QString englishIn(const QString& shown) const
    {
        const QString text = plain(shown);
        if (text.isEmpty() || allowed_.contains(text))
            return {};
        for (const Entry& entry : entries_) {
            if (entry.pattern.match(text).hasMatch())
                return entry.text;
            if (!entry.formatted && words(entry.text) >= 2 && text.startsWith(entry.text + QLatin1Char(' ')))
                return entry.text;
            if (words(entry.text) >= 3 && words(text) >= 3 && entry.text.contains(text))
                return entry.text;
        }
        return {};
    }

private:
    struct Entry {
        QString text;
        QRegularExpression pattern;
        bool formatted;
    };
    QList<Entry> entries_;
    QSet<QString> allowed_;
};

// The recipe labels of the info bar follow the language of the recipe shown, not the
// program's: the gallery's recipes are English, so these stay English there.
QStringList recipeLanguageTexts(QWidget* window)
{
    const QStringList labels = {
        pantry::localized::adjustIngredients(QStringLiteral("en")),
        pantry::localized::cookMode(QStringLiteral("en")),
        pantry::localized::addToGroceriesCompact(QStringLiteral("en")),
        pantry::localized::prep(QStringLiteral("en")),
        pantry::localized::cook(QStringLiteral("en")),
        pantry::localized::total(QStringLiteral("en")),
        pantry::localized::us(QStringLiteral("en")),
        pantry::localized::metric(QStringLiteral("en")),
    };
    QStringList found;
    for (auto* info : window->findChildren<pantry::InfoView*>()) {
        if (!info->isVisibleTo(window))
            continue;
        for (const QString& text : nimo::test::ShownTexts::of(info)) {
            if (labels.contains(text))
                found << text;
        }
    }
    return found;
}

QStringList englishShown(QWidget* window)
{
    static const EnglishTexts english;
    QStringList shown = nimo::test::ShownTexts::of(window);
    for (const QString& label : recipeLanguageTexts(window))
        shown.removeOne(label);
    QStringList found;
    for (const QString& text : shown) {
        if (english.englishIn(text).isEmpty())
            continue;
        if (!found.contains(text))
            found << text;
    }
    return found;
}

// What the program sets up as it starts, once; no animation runs over what is read.
void startAsTheProgram()
{
    static const bool started = [] {
        platform::Animator::setAnimationsEnabled(false);
        pantry::Appearance::setup();
        platform::Bundle::loadToolkitTexts();
        return true;
    }();
    ASSERT_TRUE(started);
}

// A gallery entry in a window of the regular or the compact width, settled as the pictures
// show it.
std::unique_ptr<QWidget> settled(const nimo::screens::Entry& entry, bool compact)
{
    startAsTheProgram();
    pantry::Appearance::prefersCompactAppearance() = compact;
    return nimo::screens::show(entry, compact ? QSize(390, 760) : QSize(1024, 700));
}

class GermanScreensTest : public testing::TestWithParam<nimo::screens::Entry> { };

// The program's screens; the kit's own entries show its widgets with made-up English content.
std::vector<nimo::screens::Entry> programScreens()
{
    std::vector<nimo::screens::Entry> screens;
    for (const auto& entry : nimo::screens::entries()) {
        if (!entry.name.startsWith(QLatin1String("kit-")))
            screens.push_back(entry);
    }
    return screens;
}

TEST_P(GermanScreensTest, showsNoEnglishTextOfTheTables)
{
    for (const bool compact : {false, true}) {
        const std::unique_ptr<QWidget> window = settled(GetParam(), compact);
        EXPECT_EQ(englishShown(window.get()).join(QStringLiteral(" | ")).toStdString(), "")
            << (compact ? "compact" : "regular");
    }
}

INSTANTIATE_TEST_SUITE_P(Gallery, GermanScreensTest, testing::ValuesIn(programScreens()),
                         [](const testing::TestParamInfo<nimo::screens::Entry>& info) {
                             return QString(info.param.name).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// The check sees what it should: the shell's sections in German, and English where it stays.
TEST(GermanTablesTest, theShellIsReadInGermanAndEnglishIsToldWhereverItStays)
{
    ASSERT_TRUE(inGerman);
    const auto& entries = nimo::screens::entries();
    const auto shell = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& entry) { return entry.name == QLatin1String("shell-window"); });
    ASSERT_NE(shell, entries.end());
    const std::unique_ptr<QWidget> window = settled(*shell, false);
    const QStringList texts = nimo::test::ShownTexts::of(window.get());
    EXPECT_TRUE(texts.contains(stringTable(QStringLiteral("de")).value(QStringLiteral(".Recipes")).toString()))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(stringTable(QStringLiteral("en")).value(QStringLiteral(".Recipes")).toString()));

    const EnglishTexts english;
    EXPECT_EQ(english.englishIn(QStringLiteral("Imported 12 recipes.")), QStringLiteral("Imported %d recipes."));
    EXPECT_EQ(english.englishIn(QStringLiteral("No recipes in Soups")), QStringLiteral("No recipes in"));
    EXPECT_EQ(english.englishIn(QStringLiteral("Save As…")), QStringLiteral("Save As"));
    EXPECT_EQ(english.englishIn(QStringLiteral("Deleting a category does")),
              QStringLiteral("Deleting a category does not delete any recipes."));
    EXPECT_EQ(english.englishIn(QStringLiteral("OK")), QString());
}

// The toolkit's own texts follow the program's language too, such as the edit menu that every
// text field of every screen has.
TEST(GermanTablesTest, theEditMenuOfATextFieldIsGerman)
{
    startAsTheProgram();
    QLineEdit field(QStringLiteral("Tomaten"));
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    const EnglishTexts english;
    QStringList stayed;
    for (QAction* action : menu->actions()) {
        const QString text = action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        if (!english.englishIn(text).isEmpty())
            stayed << text;
    }
    EXPECT_EQ(stayed.join(QStringLiteral(" | ")).toStdString(), "");
}

// A text that a language keeps as in English is marked so in its table; every other text of
// every language is its own.
TEST(GermanTablesTest, aLanguageKeepsAnEnglishTextOnlyWhereItsTableSaysSo)
{
    const QJsonObject english = stringTable(QStringLiteral("en"));
    for (const QString& language : {QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("it")}) {
        const QJsonObject texts = stringTable(language);
        const QJsonObject kept = sameAsEnglish(language);
        for (auto it = english.begin(); it != english.end(); ++it) {
            const std::string where = (language + u' ' + it.key()).toStdString();
            EXPECT_TRUE(texts.contains(it.key())) << where << " is missing";
            EXPECT_EQ(texts.value(it.key()) == it.value(), kept.contains(it.key())) << where;
            EXPECT_EQ(kept.value(it.key()).toString(it.value().toString()), it.value().toString()) << where;
        }
        for (const QString& key : kept.keys())
            EXPECT_TRUE(english.contains(key)) << language.toStdString() << " marks an unknown " << key.toStdString();
    }
}

// The list of recipes to cook goes by one name: the sidebar's, and the command that puts a
// recipe on it.
TEST(GermanTablesTest, theListToCookHasOneNameInEveryLanguage)
{
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("it")}) {
        const QJsonObject texts = stringTable(language);
        EXPECT_EQ(texts.value(QStringLiteral("recipe.WantToCook")).toString(),
                  texts.value(QStringLiteral("recipes.WantToCook")).toString())
            << language.toStdString();
    }
}

} // namespace
