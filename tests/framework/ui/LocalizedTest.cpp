#include "framework/ui/Localized.h"
#include "platform/bundle/Bundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pantry;

class LocalizedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::Bundle::setMain(QStringLiteral(":/localizedbundle")); }
};

TEST_F(LocalizedTest, RecipeLabelsComeFromTheRecipesLanguage)
{
    EXPECT_EQ(localized::cookMode(QStringLiteral("it")), QStringLiteral("Cucina"));
    EXPECT_EQ(localized::metric(QStringLiteral("it")), QStringLiteral("Metrico"));
    EXPECT_EQ(localized::cookMode(QStringLiteral("en")), QStringLiteral("Cook"));
    // Not one of the four known languages: the program's own language.
    EXPECT_EQ(localized::cookMode(QStringLiteral("ja")), QStringLiteral("Cook"));
    // Known, but the program has no table for it.
    EXPECT_EQ(localized::cookMode(QStringLiteral("fr")), QStringLiteral("Cook"));
    EXPECT_EQ(localized::prep(QStringLiteral("it")), QStringLiteral("recipe.Prep"));
}

TEST_F(LocalizedTest, TextsAreLoadedOnceAndMissingKeysReadAsThemselves)
{
    EXPECT_EQ(localized::OK(), QStringLiteral("OK"));
    EXPECT_EQ(localized::convertToUS(), QStringLiteral("Convert to US Standard"));
    EXPECT_EQ(localized::DontSave(), QStringLiteral(".DontSave"));
    platform::Bundle::setMain(QStringLiteral(":/nothing"));
    EXPECT_EQ(localized::OK(), QStringLiteral("OK"));
    platform::Bundle::setMain(QStringLiteral(":/localizedbundle"));
}

// The tables every program carries: each language names every key the English table has, so a
// user never reads a key where a translation was forgotten.
TEST(ShippedTexts, EveryLanguageHasEveryKey)
{
    const platform::Bundle shipped(QStringLiteral(":/bundle"));
    const QStringList languages = shipped.languages();
    EXPECT_EQ(languages, (QStringList{u"de"_qs, u"en"_qs, u"fr"_qs, u"it"_qs}));
    const QStringList keys = {u".OK"_qs,
                              u".DontSave"_qs,
                              u"recipe.Metric"_qs,
                              u"recipe.US"_qs,
                              u"recipe.ConvertToMetric"_qs,
                              u"recipe.ConvertToUS"_qs,
                              u"plan.Breakfast"_qs,
                              u"plan.Lunch"_qs,
                              u"plan.Dinner"_qs,
                              u"alert.deletefeed.Title"_qs};
    const QStringList english = {u"OK"_qs,
                                 u"Don't Save"_qs,
                                 u"Metric"_qs,
                                 u"US Standard"_qs,
                                 u"Convert to Metric Units"_qs,
                                 u"Convert to US Standard"_qs,
                                 u"Breakfast"_qs,
                                 u"Lunch"_qs,
                                 u"Dinner"_qs,
                                 u"Are you sure you want to delete the feed \"%@\"?"_qs};
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(shipped.localizedString(keys[i], {}, {}, u"en"_qs), english[i]);

    QFile file(u":/bundle/en/Localizable.json"_qs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    // The framework's 66 texts, and the app's own, which share the table.
    EXPECT_GE(all.size(), 66);
    for (const QString& language : languages) {
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString text = shipped.localizedString(it.key(), u"?"_qs, {}, language);
            EXPECT_NE(text, u"?"_qs) << language.toStdString() << " " << it.key().toStdString();
            EXPECT_EQ(text.count(u"%@"_qs), it.value().toString().count(u"%@"_qs)) << it.key().toStdString();
        }
    }
}
