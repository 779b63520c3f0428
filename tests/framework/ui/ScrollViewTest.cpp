/*
 * Checks where scroll views come to rest: the arithmetic of the snap offset, a horizontal view of
 * pages that moves one page per gesture, and a vertical view that knows whether it stands at its
 * top or bottom. A gesture is fed in as trackMotion() followed by endDragging(), and events are
 * processed before the page is read.
 */
#include "framework/ui/ScrollView.h"
#include "platform/ui/Animator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace pantry;

namespace {
class Pages : public HorizontalScrollView {
public:
    QList<QWidget*> pages;
    Pages()
    {
        // Three pages of 300 in a document of 900, seen through a viewport of 300, put the page
        // offsets at 0, 300 and 600.
        auto* document = new QWidget;
        document->resize(900, 100);
        for (int i = 0; i < 3; ++i) {
            auto* page = new QWidget(document);
            page->setGeometry(i * 300, 0, 300, 100);
            pages.append(page);
        }
        installDocumentView(document);
        resize(300, 100);
    }
    QList<QWidget*> snappingViews() const override { return pages; }
};
} // namespace

TEST(ScrollViews, SnapOffsetStaysInRange)
{
    EXPECT_EQ(HorizontalScrollViewBase::snapOffset(600, 900, 300), 600);
    EXPECT_EQ(HorizontalScrollViewBase::snapOffset(800, 900, 300), 600);
    EXPECT_EQ(HorizontalScrollViewBase::snapOffset(100, 200, 300), 0);
}

TEST(ScrollViews, OneGestureMovesOnePage)
{
    // The switch is static and outlives this test, so it is turned on again further down.
    platform::Animator::setAnimationsEnabled(false);
    Pages pages;
    pages.show();
    EXPECT_EQ(pages.currentPage(), pages.pages[0]);
    pages.trackMotion(40);
    pages.endDragging();
    QApplication::processEvents();
    EXPECT_EQ(pages.currentPage(), pages.pages[1]);
    EXPECT_EQ(pages.contentOffset(), 300);
    pages.trackMotion(500);
    pages.endDragging();
    QApplication::processEvents();
    // The last page is already shown, so a second long motion must not run past it.
    pages.trackMotion(500);
    pages.endDragging();
    QApplication::processEvents();
    EXPECT_EQ(pages.currentPage(), pages.pages[2]);
    pages.trackMotion(-1);
    pages.endDragging();
    QApplication::processEvents();
    EXPECT_EQ(pages.currentPage(), pages.pages[1]);
    // The arrow keys page too.
    QTest::keyClick(&pages, Qt::Key_Left);
    QApplication::processEvents();
    EXPECT_EQ(pages.currentPage(), pages.pages[0]);
    platform::Animator::setAnimationsEnabled(true);

    HorizontalScrollView plain;
    plain.trackMotion(10);
    plain.endDragging();
    EXPECT_EQ(plain.currentPage(), nullptr);
}

TEST(ScrollViews, VerticalPositions)
{
    ScrollView scroll;
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    scroll.setDocumentView(tall);
    scroll.resize(300, 400);
    scroll.show();
    QApplication::processEvents();
    EXPECT_TRUE(Scrolling::isScrolledToTop(&scroll));
    EXPECT_FALSE(Scrolling::isScrolledToBottom(&scroll));
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    EXPECT_TRUE(Scrolling::isScrolledToBottom(&scroll));
    Scrolling::scrollToTop(&scroll, false);
    EXPECT_TRUE(Scrolling::isScrolledToTop(&scroll));

    // With nothing to scroll, the view counts as being at its bottom.
    ScrollView shortOne;
    shortOne.setDocumentView(new QWidget);
    shortOne.resize(300, 400);
    shortOne.show();
    EXPECT_TRUE(Scrolling::isScrolledToBottom(&shortOne));
}
