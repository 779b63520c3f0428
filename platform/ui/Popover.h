#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace platform {

// A small window that points at a part of another widget and closes when the user clicks
// elsewhere or presses Escape.
class Popover : public QWidget {
    Q_OBJECT
public:
    // Shows the content next to the rectangle (in the anchor's coordinates; an empty one means
    // the whole anchor), inside the anchor's screen (see Placement). The popover owns the
    // content and deletes itself when closed. None when the anchor is in no window.
    static Popover* show(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background);
    // The same as a hint that takes neither the pointer nor the keyboard: the next press
    // anywhere in the program closes it and still goes where it was aimed, so the user's first
    // click or drag after a hint does what it would without one. Escape closes it too.
    static Popover* showHint(QWidget* content, QWidget* anchor, QRect sourceRect, QSize size, const QColor& background);

    QWidget* content() const { return content_; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Popover(QWidget* content, const QColor& background, QWidget* parent, Qt::WindowFlags kind);
    static Popover* place(Popover* popover, QWidget* anchor, QRect sourceRect, QSize size);
    QPointer<QWidget> content_;
    QColor background_;
};

// A window-modal panel over a window: the desktop's sheet.
class Sheet : public QDialog {
    Q_OBJECT
public:
    // Presents the content over the widget's window, at the size or else the content's own (420
    // by 320 at the least), inside the window (across its width when the window is narrow, see
    // Placement); the sheet owns the content and deletes itself when closed, or when the
    // content, a dialog, finishes.
    // None when the widget is in no window.
    static Sheet* present(QWidget* content, QWidget* over, QSize size = {});
    QWidget* content() const { return content_; }

protected:
    // Return and Enter press the sheet's own default button, never one of a window over it: an
    // alert that the key just opened would close again at once.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Sheet(QWidget* content, QWidget* parent);
    QPointer<QWidget> content_;
};

} // namespace platform
