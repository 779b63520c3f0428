/*
 * Checks the helpers that search a widget tree by type, class name, focus or enclosing scroll
 * area, and the one that reads a widget's frame from another thread.
 */
#include "framework/ui/View.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pantry;

TEST(View, SearchesVisitTheRootFirstThenChildrenDepthFirst)
{
    QLabel root;
    auto* area = new QScrollArea(&root);
    auto* inner = new QWidget;
    // The area takes ownership of the inner widget, so the root on the stack owns the whole tree.
    area->setWidget(inner);
    auto* field = new QLineEdit(inner);
    auto* label = new QLabel(inner);

    const QList<QLabel*> labels = View::allSubviews<QLabel>(&root);
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0], &root);
    EXPECT_EQ(labels[1], label);
    EXPECT_EQ(View::allSubviews(&root, QStringLiteral("LineEd")), QList<QWidget*>{field});
    EXPECT_EQ(View::enclosingScrollArea(field), area);
    // The search starts above the given widget, so a scroll area does not enclose itself.
    EXPECT_EQ(View::enclosingScrollArea(area), nullptr);
    EXPECT_EQ(View::screenScale(field), 2);

    EXPECT_EQ(View::findFirstResponder(&root), nullptr);
    root.show();
    field->setFocus();
    QApplication::processEvents();
    // The window system may refuse the focus, so the result is checked only if it was granted.
    if (QApplication::focusWidget() == field) {
        EXPECT_EQ(View::findFirstResponder(&root), field);
    }
}

TEST(View, FrameReadFromAnotherThreadGoesThroughTheMainThread)
{
    QWidget widget;
    widget.setGeometry(10, 20, 30, 40);
    QRect seen;
    QThread* thread = QThread::create([&] { seen = View::threadSafeFrame(&widget); });
    thread->start();
    // The main thread must keep handling events here, since the frame is read through it; a bare
    // wait() would leave both threads waiting.
    while (!thread->isFinished())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    thread->wait();
    delete thread;
    EXPECT_EQ(seen, QRect(10, 20, 30, 40));
}
