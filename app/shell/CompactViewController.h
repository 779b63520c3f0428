#pragma once

#include "app/shell/RootViewController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace nimo {

class SheetBar;

// The layout of a narrow window: one page per sidebar section, and the sheet bar at the bottom
// with one button per page. Choosing a page's button makes its section current; choosing the
// current one again opens or closes the sheet.
class RootViewControllerCompactViewController : public QWidget, public RootViewControllerContentController {
    Q_OBJECT
public:
    explicit RootViewControllerCompactViewController(QWidget* parent = nullptr);
    ~RootViewControllerCompactViewController() override;
    // Makes a page of every section and shows the current one. Runs once the layout sits in
    // the window's stack, so that a section may push its screen over it at once.
    void loadSections();

    SheetBar* sheetBar() const { return sheetBar_; }
    QList<QWidget*> viewControllers() const { return pages_; }
    int selectedIndex() const { return selected_; }
    QWidget* selectedViewController() const { return pages_.value(selected_); }
    // Selects a page as its button does.
    void setSelectedIndex(int index);
    // Gives the keyboard to the page in front, never to a text field of it.
    void focusSelectedPage();

    void showContent(Content& content) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setViewControllers(const QList<QWidget*>& pages);
    void selectionDidChange();
    static Content* representedContent(QWidget* page);

    QStackedWidget* stack_;
    SheetBar* sheetBar_;
    QList<QWidget*> pages_;
    QList<Content*> sections_;
    int selected_ = -1;
    bool isSettingContent_ = false;
};

} // namespace nimo
