#include "platform/ui/ScrollableView.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Content 400 wide and 300 tall: red on the left half, blue on the right.
QLabel* halves()
{
    QPixmap picture(400, 300);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 200, 300, Qt::red);
    painter.fillRect(200, 0, 200, 300, Qt::blue);
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(picture);
    label->resize(picture.size());
    return label;
}

} // namespace

TEST(ScrollableView, aNewOriginScrollOrOpacityShowsAtOnceWithNoAnimation)
{
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    window.resize(100, 100);
    auto* view = new ScrollableView(&window);
    view->resize(100, 100);
    view->setContentView(halves());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each look grabs the window as it is drawn now, with no event handled in between.
    const auto shown = [&] { return window.grab().toImage().pixelColor(50, 50); };
    EXPECT_EQ(shown(), QColor(Qt::red));

    view->setBoundsOrigin({250, 0});
    EXPECT_EQ(view->contentView()->pos(), QPoint(-250, 0));
    EXPECT_EQ(shown(), QColor(Qt::blue));
    view->scrollTo(QPoint(0, 150));
    EXPECT_EQ(shown(), QColor(Qt::red));

    // A rectangle is brought into view by the least move, its top-left corner first.
    const struct {
        QRect rect;
        QPoint origin;
    } rects[] = {
        {{300, 250, 50, 50}, {250, 200}},
        {{260, 210, 20, 20}, {250, 200}},
        {{10, 20, 30, 30}, {10, 20}},
        {{0, 0, 400, 300}, {0, 0}},
    };
    for (const auto& each : rects) {
        view->scrollTo(each.rect);
        EXPECT_EQ(view->boundsOrigin(), each.origin) << each.rect.x() << "," << each.rect.y();
    }

    view->setOpacity(0.5);
    const QColor faded = shown();
    EXPECT_NEAR(faded.red(), 255, 2);
    EXPECT_NEAR(faded.green(), 128, 2) << "half the red over the white below";
    EXPECT_TRUE(window.findChildren<QAbstractAnimation*>().isEmpty());
}
