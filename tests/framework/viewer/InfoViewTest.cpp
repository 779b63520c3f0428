/*
 * Exercises the bar of facts and actions shown with a recipe. Each test fills it through set()
 * with a Values object and then reads the entries back: which are hidden, what text they show, how
 * high the bar is at a given width. Changes of scale and unit conversion leave the bar through its
 * delegate, which the fixture records, and links leave it through the application's opener, which
 * one test replaces.
 */
#include "framework/viewer/InfoView.h"
#include "framework/ingredients/UnitConverter.h"
#include "framework/ui/Application.h"
#include "framework/viewer/ScaleEntry.h"
#include "tests/support/Wait.h"

#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

// Keeps the reports in order, so a test can check how often the bar reported as well as what.
struct Reports : InfoViewDelegate {
    QList<double> scales;
    QList<const Parser::UnitConverter*> conversions;
    void infoViewDidChangeScale(double scale, InfoView*) override { scales.append(scale); }
    void infoViewDidChangeConversion(const Parser::UnitConverter* conversion, InfoView*) override
    {
        conversions.append(conversion);
    }
};

InfoView::Values allFacts()
{
    InfoView::Values values;
    values.categories = QStringList{QStringLiteral("Dessert")};
    values.servings = QStringLiteral("4");
    values.prepTime = QStringLiteral("10 min");
    values.cookTime = QStringLiteral("20 min");
    values.totalTime = QStringLiteral("30 min");
    values.link = QStringLiteral("https://www.example.com/cake");
    values.cook = values.scale = values.groceries = true;
    return values;
}

class InfoBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the width matters to the layout tests; they ask the bar for its height.
        bar.resize(600, 10);
        bar.delegate = &reports;
    }
    InfoView bar;
    Reports reports;
};

} // namespace

TEST_F(InfoBar, AnEmptyRecipeTakesNoRoom)
{
    bar.set({});
    EXPECT_EQ(bar.heightForWidth(600), 0);
    for (InfoEntry* entry : bar.entries())
        EXPECT_TRUE(entry->entryHidden()) << entry->title().toStdString();
}

TEST_F(InfoBar, OnlyTheFirstTimeOfARunShowsItsIcon)
{
    struct Case {
        bool prep, cook, total;
        bool prepIcon, cookIcon, totalIcon;
    };
    // A time that is present shows its icon only if no earlier one is present, in the order prep,
    // cook, total. A missing time keeps the flag true: with prep and total but no cook, the flags
    // are true, true, false.
    const Case cases[] = {
        {true, true, true, true, false, false},
        {false, false, true, true, true, true},
        {false, true, true, true, true, false},
        {true, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        InfoView::Values values;
        values.prepTime = c.prep ? std::optional<QString>(QStringLiteral("5 min")) : std::nullopt;
        values.cookTime = c.cook ? std::optional<QString>(QStringLiteral("6 min")) : std::nullopt;
        values.totalTime = c.total ? std::optional<QString>(QStringLiteral("11 min")) : std::nullopt;
        bar.set(values);
        EXPECT_EQ(bar.prepTime->showsIcon, c.prepIcon);
        EXPECT_EQ(bar.cookTime->showsIcon, c.cookIcon);
        EXPECT_EQ(bar.totalTime->showsIcon, c.totalIcon);
    }
}

TEST_F(InfoBar, SourceShowsItsHostAndOpensOnlyWebAddresses)
{
    QList<QUrl> opened;
    // The opener is shared by the application. This one records the address instead of starting a
    // browser, and calls done() to report that the opening is finished.
    Application::opener() = [&](const QUrl& url, const pantry::Application::Opened& done) {
        opened.append(url);
        done({});
    };
    bar.set(allFacts());
    EXPECT_EQ(bar.link->shownText(), QStringLiteral("example.com"));
    EXPECT_EQ(bar.link->text(), QStringLiteral("https://www.example.com/cake"));
    EXPECT_TRUE(bar.link->isEnabled());
    bar.openInDefaultBrowser();

    for (const char* unsafe : {"file:///etc/passwd", "smb://server/share", "mailto://someone"}) {
        InfoView::Values values = allFacts();
        values.link = QString::fromLatin1(unsafe);
        bar.set(values);
        EXPECT_FALSE(bar.link->isEnabled()) << unsafe;
        // The call is made although the entry is disabled, so the refusal cannot rest on the
        // button alone.
        bar.openInDefaultBrowser();
    }
    // Four calls were made and only the web address came through.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/cake"))});
    // The recording opener refers to a local list, so it must be replaced before that list goes
    // away.
    Application::opener() = [](const QUrl&, const pantry::Application::Opened& done) { done({}); };
}

TEST_F(InfoBar, ViewerModeDropsTheActions)
{
    InfoView::Values values = allFacts();
    values.viewer = true;
    bar.set(values);
    bar.layoutEntries();
    EXPECT_TRUE(bar.cook->entryHidden());
    EXPECT_TRUE(bar.groceries->entryHidden());
    EXPECT_TRUE(bar.scale->entryHidden());
    // The address is a valid web link, so it is the viewer mode that disables it.
    EXPECT_FALSE(bar.link->isEnabled());
    EXPECT_FALSE(bar.servings->entryHidden());
}

TEST_F(InfoBar, EditingIsAFormOfSixFields)
{
    bar.set(allFacts());
    const int viewing = bar.heightForWidth(600);
    EXPECT_GT(viewing, 0);
    bar.setEditing(true);
    QList<InfoEntry*> shown;
    for (InfoEntry* entry : bar.entries()) {
        if (!entry->entryHidden())
            shown.append(entry);
    }
    // The comparison covers the order too, since the form lists its fields in the order of
    // entries().
    EXPECT_EQ(shown,
              (QList<InfoEntry*>{bar.link, bar.categories, bar.servings, bar.prepTime, bar.cookTime, bar.totalTime}));
    const int row = bar.servings->sizeHint().height();
    // One row for each field plus a fixed 40: with rows of 30 the form is 6 * 30 + 40 = 220 high.
    EXPECT_EQ(bar.heightForWidth(600), 6 * row + 40);
    // Titles end on one line.
    for (InfoEntry* entry : shown)
        EXPECT_EQ(entry->labelColumn, bar.servings->labelColumn);
    bar.setEditing(false);
    EXPECT_EQ(bar.heightForWidth(600), viewing);
}

TEST_F(InfoBar, ANarrowFormShowsWholeTokensAndTheStartOfTheSource)
{
    InfoView::Values values = allFacts();
    values.categories = QStringList{QStringLiteral("Soup"), QStringLiteral("Vegetarian"), QStringLiteral("Winter")};
    values.link = QStringLiteral("https://www.example.com/recipes/soups/roast-tomato-soup-with-basil-croutons");
    bar.set(values);
    bar.resize(260, 10);
    // Laid out as on screen: a hidden widget is not told of its new size.
    bar.show();
    bar.setEditing(true);
    // The height is asked for after editing has begun, because the form is laid out differently
    // from the viewing bar and the wrapped tokens need their own room.
    bar.resize(260, bar.heightForWidth(260));
    QCoreApplication::processEvents();
    TokenField* field = bar.categories->tokenField();
    ASSERT_EQ(field->tokenButtons().size(), 3);
    for (QPushButton* token : field->tokenButtons()) {
        SCOPED_TRACE(token->text().toStdString());
        EXPECT_GE(token->width(), token->sizeHint().width()) << "never cut";
        EXPECT_TRUE(field->rect().contains(token->geometry()));
    }
    EXPECT_TRUE(field->rect().contains(field->lineEdit()->geometry()));
    EXPECT_GE(field->lineEdit()->width(), 60) << "room left to type";
    EXPECT_GT(bar.categories->height(), bar.servings->height()) << "the tokens wrap onto a second row";
    // With the cursor at the start, a link too long for the field shows its beginning and not its
    // end.
    EXPECT_EQ(bar.link->lineEdit()->cursorPosition(), 0);
}

TEST_F(InfoBar, ThePressedHighlightFadesInAndOut)
{
    bar.set(allFacts());
    InfoEntry::InfoButton* button = bar.cook->button();
    // In an empty button the centre used below would not be a point inside it.
    ASSERT_FALSE(button->rect().isEmpty());
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // The highlight is animated, so the test waits for each end value instead of reading it right
    // after the event.
    EXPECT_TRUE(nimo::test::waitFor([&] { return button->highlight() == 1; }));
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(nimo::test::waitFor([&] { return button->highlight() == 0; }));
}

TEST_F(InfoBar, CategoryCompletionsArePrefixesInOrder)
{
    bar.availableCategories = {QStringLiteral("Dessert"), QStringLiteral("desserts"), QStringLiteral("Side dish")};
    // Capital "De" also finds "desserts", so case is ignored, and the results keep the order of
    // availableCategories. "Side dish" contains "d" but does not start with the text.
    EXPECT_EQ(bar.completionsForSubstring(nullptr, QStringLiteral("De")),
              (QStringList{QStringLiteral("Dessert"), QStringLiteral("desserts")}));
    EXPECT_EQ(bar.completionsForSubstring(nullptr, QStringLiteral("x")), QStringList());
}

TEST_F(InfoBar, ScaleEntryReportsEveryValueAndShowsItsState)
{
    // The entry's texts contain numbers, so the locale is pinned here and set to the C locale at
    // the end.
    QLocale::setDefault(QLocale(QLocale::English));
    bar.set(allFacts());
    // A single set() reports once to each list, even with the neutral values: factor 1 and no
    // conversion.
    EXPECT_EQ(reports.scales, QList<double>{1});
    EXPECT_EQ(reports.conversions, QList<const Parser::UnitConverter*>{nullptr});
    EXPECT_EQ(bar.scale->shownText(), bar.scale->title());

    // The slider settles on a step: 7.2 gives exactly 1.5.
    bar.scale->sliderChanged(7.2);
    EXPECT_EQ(bar.scale->scaleFactor(), 1.5);
    EXPECT_EQ(bar.scale->sliderText(), QStringLiteral("\u00D7 1\u00BD"));
    EXPECT_EQ(bar.scale->badgeText(), QStringLiteral("1.5\u00D7"));
    // No step of the slider stands for 1.3, so it rests at 0 and its text is the bare
    // multiplication sign.
    bar.scale->setScaleFactor(1.3);
    EXPECT_EQ(bar.scale->sliderValue(), 0);
    EXPECT_EQ(bar.scale->sliderText(), QStringLiteral("\u00D7 "));

    const Parser::UnitConverter* metric = &Parser::UnitConverter::usMetric();
    const Parser::UnitConverter* us = &Parser::UnitConverter::metricUS();
    ScaleEntry::Toggle toMetric(metric);
    ScaleEntry::Toggle toUS(us);
    bar.scale->apply(&toMetric);
    EXPECT_EQ(bar.scale->conversion(), metric);
    EXPECT_EQ(bar.scale->shownText(), metric->localizedLabel(bar.lang));
    // The toggle has to be marked as on first, since apply() looks at its state to tell choosing
    // from switching off.
    toMetric.setOn(true);
    bar.scale->apply(&toMetric); // tapping the lit toggle switches the conversion off
    EXPECT_EQ(bar.scale->conversion(), nullptr);
    bar.scale->apply(&toUS);
    EXPECT_EQ(reports.conversions.last(), us);

    // The bar's values are reported even when unchanged; the receiver ignores repeats.
    const qsizetype before = reports.scales.size();
    InfoView::Values values = allFacts();
    values.scaleFactor = 1.3;
    values.conversion = us;
    bar.set(values);
    // The factor is already 1.3, and it is still reported exactly once more.
    EXPECT_EQ(reports.scales.size(), before + 1);

    // Without the adjust action a conversion still shows its unit system.
    values.scale = false;
    bar.set(values);
    bar.layoutEntries();
    EXPECT_FALSE(bar.scale->entryHidden());
    values.conversion = nullptr;
    bar.set(values);
    bar.layoutEntries();
    EXPECT_TRUE(bar.scale->entryHidden());
    QLocale::setDefault(QLocale::c());
}
