#include "framework/ui/Color.h"
#include "framework/model/Settings.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Application.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pantry;

namespace {

Traits light()
{
    return {};
}

Traits dark()
{
    Traits traits;
    traits.dark = true;
    return traits;
}

void expectColor(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.002);
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.002);
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.002);
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.002);
}

class ColorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Settings::shared().setAppAppearanceIncreaseContrast(false);
        Settings::shared().setAppAppearanceReduceColors(false);
        Application::shared() = [] { return static_cast<QApplication*>(nullptr); };
        Appearance::prefersCompactAppearance() = false;
    }
};

} // namespace

TEST_F(ColorTest, PaletteTable)
{
    struct Case {
        const char* name;
        DynamicColor color;
        QColor light, dark;
    };
    const QColor yellow = Color::systemYellow().resolve(dark());
    const Case cases[] = {
        {"tint", Color::tint(), Color::rgb(224, 96, 80), yellow},
        {"viewerTint", Color::viewerTint(), Color::rgb(224, 96, 80), yellow},
        {"alternateApplicationTint", Color::alternateApplicationTint(), Color::rgb(224, 96, 80),
         Color::rgb(224, 96, 80)},
        {"text", Color::text(), Color::black(0.75), Color::white(0.9)},
        {"secondaryText", Color::secondaryText(), Color::black(0.5), Color::white(0.6)},
        {"tertiaryText", Color::tertiaryText(), Color::black(0.33), Color::white(0.4)},
        {"quinaryText", Color::quinaryText(), Color::black(0.085), Color::white(0.1)},
        {"sidebarText", Color::sidebarText(), Color::black(0.65), Color::white(0.8)},
        {"editorUnitTint", Color::editorUnitTint(), Color::black(1), Color::systemOrange().resolve(dark())},
        {"secondarySelectedTintText", Color::secondarySelectedTintText(), Color::white(0.75), Color::black(0.65)},
        {"sheetContextualAction", Color::sheetContextualAction(), Color::rgb(249, 215, 211), Color::rgb(89, 75, 4)},
        {"background", Color::background(), Color::systemBackground().resolve(light()),
         Color::systemBackground().resolve(dark())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(c.color.resolve(light()), c.light);
        expectColor(c.color.resolve(dark()), c.dark);
    }
    expectColor(Color::lightTintColor(), Color::rgb(224, 96, 80));
}

TEST_F(ColorTest, ContrastFollowsTheSettingOrTheSystem)
{
    expectColor(Color::secondaryText().resolve(light()), Color::black(0.5));
    Traits system = light();
    system.increasedContrast = true;
    expectColor(Color::secondaryText().resolve(system), Color::black(0.75));
    expectColor(Color::tertiaryText().resolve(system), Color::black(0.5));

    Settings::shared().setAppAppearanceIncreaseContrast(true);
    expectColor(Color::secondaryText().resolve(light()), Color::black(0.75));
    expectColor(Color::tertiaryText().resolve(dark()), Color::white(0.6));
}

// The dark backgrounds step up in a window of the program that fills its screen, for what lies
// in that window only, as it comes to fill the screen and as it leaves it: colours resolved as
// they are drawn, colours bound to a palette and the palette of Qt's own widgets. A window
// beside it, listed first or not, keeps them.
TEST_F(ColorTest, DarkBackgroundsStepUpOnlyInAFullScreenWindowOfTheApp)
{
    Appearance::setup();
    Settings::shared().setAppAppearance(1);
    QWidget beside;
    beside.resize(300, 200);
    beside.show();
    QWidget window;
    auto* pane = new QWidget(&window);
    auto* field = new QLineEdit(&window);
    setPaletteColor(pane, QPalette::Window, Color::background());
    window.resize(400, 300);
    window.show();
    const auto fullScreen = [&](bool full) {
        if (full)
            window.showFullScreen();
        else
            window.showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return platform::AppearanceState::fillsScreen(&window) == full; }));
        QCoreApplication::processEvents();
    };
    const QColor normal = Color::systemBackground().resolve(dark());
    const QColor stepped = Color::secondarySystemBackground().resolve(dark());

    Application::shared() = [] { return qApp; };
    for (const bool full : {true, false, true}) {
        SCOPED_TRACE(full ? "full screen" : "back in a window");
        fullScreen(full);
        const QColor expected = full ? stepped : normal;
        expectColor(Color::background().resolved(pane), expected);
        expectColor(Color::secondaryBackground().resolved(pane),
                    full ? Color::tertiarySystemBackground().resolve(dark())
                         : Color::secondarySystemBackground().resolve(dark()));
        expectColor(pane->palette().color(QPalette::Window), expected);
        expectColor(field->palette().color(QPalette::Base), expected);
        expectColor(Color::background().resolved(&beside), normal);
        expectColor(beside.palette().color(QPalette::Window), normal);
    }
    // Without the application's hook (an extension): never stepped up.
    Application::shared() = [] { return static_cast<QApplication*>(nullptr); };
    expectColor(Color::background().resolved(pane), normal);
    Application::shared() = [] { return qApp; };
    Settings::shared().setAppAppearance(2);
    expectColor(Color::background().resolved(pane), Color::systemBackground().resolve(light()));
    expectColor(pane->palette().color(QPalette::Window), Color::systemBackground().resolve(light()));
    Settings::shared().setAppAppearance(0);
}

TEST_F(ColorTest, SettingsReadWhenThePropertyIsRead)
{
    const DynamicColor tinted = Color::sheetBarTint();
    Settings::shared().setAppAppearanceReduceColors(true);
    expectColor(tinted.resolve(light()), Color::rgb(224, 96, 80));
    expectColor(Color::sheetBarTint().resolve(light()), Color::systemBackground().resolve(light()));
    expectColor(Color::sheetBarImage().resolve(light()), Color::rgb(224, 96, 80));
    EXPECT_FALSE(Color::sheetLightTinted());

    Appearance::prefersCompactAppearance() = true;
    expectColor(Color::dynamicListBackground().resolve(light()), Color::systemBackground().resolve(light()));
    Appearance::prefersCompactAppearance() = false;
    expectColor(Color::dynamicListBackground().resolve(light()), Color::secondarySystemBackground().resolve(light()));
}

TEST_F(ColorTest, ColourMaths)
{
    const Color::RGBA white = Color::rgba(Color::darken(Qt::white));
    EXPECT_NEAR(white.red * 255, 242.25, 0.3);
    EXPECT_NEAR(white.alpha, 1, 1e-6);
    EXPECT_NEAR(Color::rgba(Color::lighten(Qt::black)).green, 0.05, 0.001);
    EXPECT_EQ(Color::rgba(QColor()), Color::RGBA{});
    const QColor faded = Color::lighten(Color::rgb(10, 20, 30, 0.8), 0.5);
    expectColor(faded, Color::rgb(10, 20, 30, 0.4));
}

TEST_F(ColorTest, AppearanceFollowsTheAppSettingAndRepaintsQtWidgets)
{
    Appearance::setup();
    auto& state = platform::AppearanceState::shared();
    int changes = 0;
    QObject guard;
    QObject::connect(&state, &platform::AppearanceState::changed, &guard, [&] { ++changes; });
    Settings::shared().setAppAppearance(1);
    EXPECT_TRUE(state.traits().dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), Color::systemBackground().resolve(dark()).rgb());
    Settings::shared().setAppAppearance(2);
    EXPECT_FALSE(state.traits().dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).rgb(), Color::rgb(224, 96, 80).rgb());
    Settings::shared().setAppAppearanceIncreaseContrast(true);
    EXPECT_GE(changes, 3);
    Settings::shared().setAppAppearance(0);
    state.setDarkOverride(std::nullopt);
}

TEST_F(ColorTest, AWidgetHeldDarkStaysDarkInALightProgram)
{
    Appearance::setup();
    auto& state = platform::AppearanceState::shared();
    Settings::shared().setAppAppearance(2);
    QWidget window;
    auto* column = new QWidget(&window);
    auto* text = new QWidget(column);
    auto* beside = new QWidget(&window);
    state.forceDark(column);
    EXPECT_TRUE(state.traits(text).dark);
    EXPECT_FALSE(state.traits(beside).dark);
    EXPECT_EQ(text->palette().color(QPalette::Window).rgb(), Color::systemBackground().resolve(dark()).rgb());
    EXPECT_EQ(beside->palette().color(QPalette::Window).rgb(), Color::systemBackground().resolve(light()).rgb());
    // A change of appearance keeps the held widget dark.
    Settings::shared().setAppAppearanceIncreaseContrast(true);
    Traits darkContrast = dark();
    darkContrast.increasedContrast = true;
    EXPECT_EQ(text->palette().color(QPalette::Window).rgb(), Color::systemBackground().resolve(darkContrast).rgb());
    Settings::shared().setAppAppearanceIncreaseContrast(false);
    Settings::shared().setAppAppearance(0);
}

// The largest difference in lightness between the pixels of a widget and the window under it,
// as drawn on screen.
int strongestContrast(QWidget* part)
{
    const QImage drawn = part->window()->grab(QRect(part->mapTo(part->window(), QPoint()), part->size())).toImage();
    const int page = part->window()->palette().color(QPalette::Window).lightness();
    int strongest = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            strongest = qMax(strongest, qAbs(QColor(drawn.pixel(x, y)).lightness() - page));
    return strongest;
}

TEST_F(ColorTest, SymbolsAndEmptyFieldsStandOutInBothAppearancesAndAcrossASwitch)
{
    Appearance::setup();
    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    auto* add = new QToolButton;
    add->setAutoRaise(true);
    add->setIcon(platform::Symbols::icon(QStringLiteral("plus.circle")));
    auto* field = new QLineEdit;
    layout->addWidget(add);
    layout->addWidget(field);
    window.show();
    for (const int setting : {1, 2, 1}) {
        Settings::shared().setAppAppearance(setting);
        QCoreApplication::processEvents();
        const char* what = setting == 1 ? "dark" : "light";
        EXPECT_GT(strongestContrast(add), 100) << what << ": the symbol";
        EXPECT_GT(strongestContrast(field), 60) << what << ": the empty field's outline";
    }
    Settings::shared().setAppAppearance(0);
}
