/*
 * Checks that the names in the symbol table have icons and that pictures come out in the right
 * colour and shape, then the spring curve and the switch that turns animations off. Tests that
 * need the table's icons call Symbols::setup() first and judge the result by its pixels. The
 * animator tests run without an event loop: one calls the curve as a plain function, the other
 * expects everything to happen inside start().
 */
#include "platform/ui/Symbols.h"
#include "platform/ui/Animator.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace platform;

TEST(Symbols, EveryNameOfTheTableHasAnIcon)
{
    Symbols::setup();
    ASSERT_FALSE(Symbols::names().isEmpty());
    for (const QString& name : Symbols::names())
        EXPECT_TRUE(Symbols::exists(name)) << name.toStdString() << " -> " << Symbols::source(name).toStdString();
    EXPECT_FALSE(Symbols::exists(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
}

// Letters and digits in a ring are drawn rather than listed; anything longer is no symbol.
TEST(Symbols, OneLetterOrDigitInARing)
{
    // The é takes two bytes in UTF-8 but is one letter, so length has to be judged after decoding.
    // "ab" is too long, "-" is neither letter nor digit, and ".circle" has nothing before its dot.
    const std::pair<const char*, bool> cases[] = {
        {"a.circle", true}, {"7.circle", true}, {"\u00e9.circle", true}, {"ab.circle", false},
        {"-.circle", false}, {".circle", false},
    };
    for (const auto& [name, drawn] : cases)
        EXPECT_EQ(!Symbols::pixmap(QString::fromUtf8(name), 16, Qt::black).isNull(), drawn) << name;
}

TEST(Symbols, PicturesTakeTheColourTheyAreDrawnIn)
{
    Symbols::setup();
    const QImage image = Symbols::pixmap(QStringLiteral("minus.circle.fill"), 32, QColor(0, 0, 255)).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    bool sawBlue = false;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels on a smooth edge are partly transparent and may round to a slightly different
            // colour, so only opaque ones are compared.
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel.rgb(), QColor(0, 0, 255).rgb());
                sawBlue = true;
            }
        }
    }
    // A wholly transparent picture would compare nothing above and pass; this makes it fail.
    EXPECT_TRUE(sawBlue);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// A bookmark is a plain ribbon, as even on its left as on its right: no badge sits in a corner.
TEST(Symbols, ABookmarkIsAPlainRibbon)
{
    Symbols::setup();
    const QImage image = Symbols::pixmap(QStringLiteral("bookmark"), 32, Qt::black).toImage();
    ASSERT_FALSE(image.isNull());
    const QImage mirrored = image.mirrored(true, false);
    int differing = 0, drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            drawn += image.pixelColor(x, y).alpha() > 128;
            // A difference over 128 of 255 means solid on one side and clear on the other, which
            // leaves out soft edges. An uneven pair of pixels counts twice, once from either side.
            differing += qAbs(image.pixelColor(x, y).alpha() - mirrored.pixelColor(x, y).alpha()) > 128;
        }
    ASSERT_GT(drawn, 0);
    // One twentieth in whole numbers: with 200 pixels drawn, at most 9 may differ.
    EXPECT_LT(differing, drawn / 20) << "drawn: " << drawn;
}

TEST(Animator, SpringEasesFromZeroToOneWithoutOvershootWhenCriticallyDamped)
{
    EXPECT_EQ(Animator::springProgress(0, 1), 0);
    EXPECT_EQ(Animator::springProgress(1, 1), 1);
    double last = 0;
    for (int i = 1; i <= 100; ++i) {
        const double value = Animator::springProgress(i / 100.0, 1);
        EXPECT_GE(value, last);
        EXPECT_LE(value, 1.0);
        last = value;
    }
    EXPECT_GT(Animator::springProgress(0.5, 1), 0.9);
}

TEST(Animator, FinishesAtOnceWhenAnimationsAreOff)
{
    // The switch is shared by the whole process, so the last line turns it back on. The checks
    // between are EXPECT, which carry on after a failure and so still reach that line.
    Animator::setAnimationsEnabled(false);
    // Progress starts at 0, so -1 shows whether the animation block ran.
    double seen = -1;
    bool done = false;
    auto* animator = new Animator(0.5, 1);
    animator->addAnimations([&](double progress) { seen = progress; });
    animator->addCompletion([&](bool finished) { done = finished; });
    animator->start();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(done);
    Animator::setAnimationsEnabled(true);
}
