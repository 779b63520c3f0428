#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace platform {

class Animator;

// A panel that rests as a bar at the bottom of a narrow window and pulls up over the content:
// drag its bar, or click it, to open or close it.
class PullUpSheet : public QWidget {
    Q_OBJECT
public:
    explicit PullUpSheet(QWidget* parent = nullptr);

    void setBar(QWidget* bar);
    void setContent(QWidget* content);
    QWidget* bar() const { return bar_; }
    QWidget* content() const { return content_; }
    void setExpanded(bool expanded, bool animated = true);
    bool isExpanded() const { return expanded_; }
    // 0 rests closed, 1 fully open.
    double openness() const { return openness_; }
    int barHeight() const;
    void setBarColor(const QColor& color);

    // Places the sheet inside its parent for an openness.
    void place(double openness);

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> bar_;
    QPointer<QWidget> content_;
    bool expanded_ = false;
    double openness_ = 0;
    double pressOpenness_ = 0;
    int pressY_ = -1;
    bool dragged_ = false;
    QColor barColor_;
    QPointer<Animator> running_;
};

// Pages behind a tab bar at the bottom, with a pull-up sheet over them: the layout of a
// narrow window.
class TabBarView : public QWidget {
    Q_OBJECT
public:
    explicit TabBarView(QWidget* parent = nullptr);

    int addTab(const QString& symbol, const QString& title, QWidget* page);
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    PullUpSheet* sheet() const { return sheet_; }
    void setSheetShown(bool shown);
    // Colours of the bar: the selected tab's tint and the others' text.
    void setColors(const QColor& background, const QColor& tint, const QColor& text, const QColor& separator);
    void setTitleFont(const QFont& font);
    QWidget* tabButton(int index) const;

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshButtons();

    QStackedWidget* pages_;
    QWidget* bar_;
    QList<QWidget*> buttons_;
    QStringList symbols_;
    PullUpSheet* sheet_;
    QColor tint_, text_;
};

} // namespace platform
