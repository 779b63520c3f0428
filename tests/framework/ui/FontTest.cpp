#include "framework/ui/Font.h"
#include "framework/model/Settings.h"
#include "platform/defaults/Defaults.h"

#include <QFontInfo>
#include <QObject>
#include <gtest/gtest.h>

using namespace pantry;

TEST(Font, DesignFollowsTheStoredValue)
{
    struct Case {
        std::optional<QString> stored;
        UIFontDescriptorSystemDesign design;
    };
    const Case cases[] = {{std::nullopt, UIFontDescriptorSystemDesign::serif},
                          {QStringLiteral("sans-serif"), UIFontDescriptorSystemDesign::default_},
                          {QStringLiteral("rounded"), UIFontDescriptorSystemDesign::rounded},
                          {QStringLiteral("Rounded"), UIFontDescriptorSystemDesign::serif}};
    auto& defaults = Settings::shared().defaults();
    for (const Case& c : cases) {
        if (c.stored)
            (void)defaults.set(Settings::appAppearanceFontStyleKey, *c.stored);
        else
            (void)defaults.remove(Settings::appAppearanceFontStyleKey);
        EXPECT_EQ(Font::nimo(), c.design) << c.stored.value_or("none").toStdString();
    }
    (void)defaults.remove(Settings::appAppearanceFontStyleKey);
    EXPECT_EQ(Font::all().first(), UIFontDescriptorSystemDesign::serif);
}

TEST(Font, NamedFontsAreBuiltFromTheSettingAndTheTable)
{
    Settings::shared().setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::rounded);
    EXPECT_EQ(Font::navigationBarTitle().family(), QStringLiteral("Quicksand"));
    EXPECT_EQ(Font::navigationBarTitle().pixelSize(), 17);
    EXPECT_EQ(Font::navigationBarLargeTitle().pixelSize(), 34);
    EXPECT_EQ(Font::navigationBarLargeTitle().weight(), QFont::ExtraBold);
    EXPECT_EQ(Font::cellTitleFont().weight(), QFont::DemiBold);
    Settings::shared().setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::serif);
    EXPECT_EQ(Font::cellTitleFont().family(), QStringLiteral("Noto Serif"));
    // The families are installed, so what is drawn is what was asked for.
    EXPECT_EQ(QFontInfo(Font::cellTitleFont()).family(), QStringLiteral("Noto Serif"));
    EXPECT_EQ(QFontInfo(Font::systemFont(13, FontWeight::bold, UIFontDescriptorSystemDesign::rounded)).family(),
              QStringLiteral("Quicksand"));

    platform::FontTable::setContentSizeScale(19.0 / 17);
    EXPECT_EQ(Font::preferredFont(TextStyle::body).pixelSize(), 19);
    platform::FontTable::setContentSizeScale(1);
    EXPECT_EQ(Font::preferredFont(TextStyle::footnote).pixelSize(), 13);
}

TEST(Font, TraitsReplaceEachOther)
{
    const QFont bold = Font::systemFont(15, FontWeight::bold);
    const QFont slanted = Font::italic(bold);
    EXPECT_TRUE(slanted.italic());
    EXPECT_EQ(slanted.weight(), QFont::Normal);
    EXPECT_EQ(slanted.pixelSize(), 15);
    const QFont heavier = Font::having(bold, FontWeight::heavy, std::nullopt);
    EXPECT_EQ(heavier.family(), bold.family());
    EXPECT_EQ(heavier.weight(), QFont::ExtraBold);
    EXPECT_EQ(Font::having(bold, std::nullopt, UIFontDescriptorSystemDesign::serif).weight(), QFont::Bold);
    const QFont weighted = Font::having(slanted, FontWeight::semibold, std::nullopt);
    EXPECT_FALSE(weighted.italic());
    EXPECT_EQ(weighted.weight(), QFont::DemiBold);
    EXPECT_EQ(Font::having(Font::compact(bold), FontWeight::bold, std::nullopt).stretch(), int(QFont::Unstretched));
    EXPECT_TRUE(Font::having(slanted, std::nullopt, UIFontDescriptorSystemDesign::serif).italic());
}

TEST(Font, SmallCapitalsKeepTheSizeUnitOfTheirFont)
{
    EXPECT_EQ(Font::smallCaps(Font::systemFont(15)).pixelSize(), 12);
    QFont points;
    points.setPointSizeF(20);
    const QFont capitals = Font::smallCaps(points);
    EXPECT_EQ(capitals.capitalization(), QFont::AllUppercase);
    EXPECT_EQ(capitals.pixelSize(), -1);
    EXPECT_DOUBLE_EQ(capitals.pointSizeF(), 16);
}

TEST(Font, MetricsAndDamping)
{
    EXPECT_NEAR(Font::height(10.2, -3.1), 13.3, 1e-9);
    EXPECT_EQ(Font::preferredHeight(10.2, -3.1), 14);
    EXPECT_EQ(Font::preferredHeight(10, -4), 14);
    EXPECT_EQ(Font::preferredMaxWidth(Font::systemFont(16)), 16 * 35);

    EXPECT_EQ(damped(0, 100, 0.55), 0);
    EXPECT_EQ(damped(42, 0, 0.55), 42);
    for (double x : {1.0, 50.0, 1e3, 1e9}) {
        EXPECT_EQ(damped(-x, 100, 0.55), -damped(x, 100, 0.55));
        EXPECT_LT(std::abs(damped(x, 100, 0.55)), 100);
    }
    EXPECT_NEAR(damped(1, 100, 0.55), 0.55, 0.01);
}

TEST(Font, ObserversRunOnChangeAndOnceAtOnceWhenAsked)
{
    int calls = 0;
    {
        QObject owner;
        Font::dynamic(&owner, false, [&] { ++calls; });
        EXPECT_EQ(calls, 1);
        Settings::shared().setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::default_);
        EXPECT_EQ(calls, 2);
    }
    Settings::shared().setAppAppearanceFontStyle(UIFontDescriptorSystemDesign::serif);
    EXPECT_EQ(calls, 2);
}
