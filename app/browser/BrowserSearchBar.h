#pragma once

#include "app/browser/Sites.h"
#include "platform/ui/Traits.h"

#include <QColor>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace platform {
class Animator;
}

namespace nimo {

class BrowserSearchController;

// What the address bar draws while it changes between its faces: the bar's buttons of each
// face fading one into the other, the rounded field taking its new width, and the texts sliding,
// the page's host name into the full address as an edit begins, and back as it ends.
class BarSlide : public QWidget {
    Q_OBJECT
public:
    // A text of the field: its left edge at the start of the slide (leaving) or at its end
    // (coming); both move by the same distance.
    struct Text {
        QString text;
        double left = 0;
    };
    struct Face {
        QPixmap chrome;
        QRectF field;
    };

    BarSlide(QWidget* bar, Face from, Face to, Text leaving, Text coming, double distance);

    double progress() const { return progress_; }
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Face from_, to_;
    Text leaving_, coming_;
    double distance_;
    double progress_ = 0;
};

// The address bar. At rest it shows the page's host centred between the bookmark, back,
// forward and reload buttons; while editing it holds the full address and a Cancel button.
// A thin strip along its bottom shows the page's progress.
class BrowserSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit BrowserSearchBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QToolButton* imageButton() const { return imageButton_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* reloadButton() const { return reload_; }
    QToolButton* cancelButton() const { return cancel_; }
    QWidget* progressBar() const { return progressBar_; }

    // The full page address; the bar shows its host without a leading "www." at rest.
    const QString& labelText() const { return labelText_; }
    void setLabelText(const QString& text);
    // What the title face shows for an address.
    static QString hostLabel(const QString& text);

    double progress() const { return progress_; }
    void setProgress(double value);
    bool canBookmark() const { return canBookmark_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    void setRightButtons(const QList<QWidget*>& buttons);

    void updateImageButton();
    // The font, field height, background and button symbols for the window's size and the
    // appearance: 13 pt in a 26-pt field when the window is compact both ways, else 15 in 35.
    void updateForTraits();
    static int fieldHeight(bool compactBothWays) { return compactBothWays ? 26 : 35; }
    static double fontSize(bool compactBothWays) { return compactBothWays ? 13 : 15; }
    // Empties the field and leaves editing without loading anything.
    void cancel();
    // The change between the faces under way, none at rest or while editing.
    BarSlide* slide() const { return slide_; }
    // The row of the field and its buttons, and the field's fill for the appearance.
    QWidget* face() const { return face_; }
    QColor fieldFill() const;

signals:
    void bookmarkRequested();
    void backRequested();
    void forwardRequested();
    void reloadOrStopRequested();
    void returnPressed();
    void editingBegan();
    // The field was handed the keyboard by something other than the user (the window coming
    // to the front, a sheet closing, the page that had it going away): it keeps it only while
    // the address is being edited, and hands it to the page.
    void focusDeclined();
    void textEdited(const QString& text);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFace();
    void focusCameIn(QWidget* from);
    // The face as the slide draws it: the buttons without the field, which it draws itself.
    BarSlide::Face faceForSlide();
    // Where the field's text starts.
    double textLeft();
    void finishSlide();
    void setFieldStyle(bool bare);
    QToolButton* makeButton(const QString& symbol, const QString& toolTip);
    void setSymbol(QToolButton* button, const QString& symbol);

    QWidget* face_;
    QLineEdit* field_;
    QToolButton* imageButton_;
    QToolButton* back_;
    QToolButton* forward_;
    QToolButton* reload_;
    QToolButton* cancel_;
    QWidget* rightButtons_;
    QHBoxLayout* rightLayout_;
    QWidget* progressTrack_;
    QWidget* progressBar_;
    QString labelText_;
    std::optional<platform::Traits> traits_;
    QPointer<BarSlide> slide_;
    QPointer<platform::Animator> slideAnimator_;
    Qt::FocusReason focusReason_ = Qt::OtherFocusReason;
    double progress_ = 1;
    bool canBookmark_ = true;
    bool active_ = false;
};

// The suggestion list under the address bar: bookmarks, then history, each under a header.
class BrowserSearchResults : public QListWidget {
    Q_OBJECT
public:
    explicit BrowserSearchResults(QWidget* parent = nullptr);

    QList<Sites::Site> flatData;
    void applySnapshot();
    // The Site of a row; none for a header.
    std::optional<Sites::Site> site(int row) const;

signals:
    void sitePicked(const QString& url);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Drives the bar: typing filters the suggestions, Return or a picked suggestion goes to the
// browser, Cancel collapses. Holds the suggestion source only while the field is active.
class BrowserSearchController : public QObject {
    Q_OBJECT
public:
    explicit BrowserSearchController(QObject* parent = nullptr);

    BrowserSearchBar* searchBar() const { return bar_; }
    BrowserSearchResults* results() const { return results_; }
    bool isActive() const { return active_; }
    void setActive(bool active);

    // The page address, mirrored into the bar.
    const QString& text() const { return text_; }
    void setText(const QString& text);

    // Sends the field's text (as typed) to the browser when it is not blank, then collapses.
    void commit();
    // A picked suggestion: shown in the field and sent on.
    void commit(const QString& text);
    void updateResults();

    // Where committed text goes (the browser's go(text)).
    std::function<void(const QString& text)> go;
    bool shouldPresentInitialResults = true;
    const Sites::Entries* fetcher() const { return fetcher_.get(); }

private:
    void beginEditing();

    BrowserSearchBar* bar_;
    BrowserSearchResults* results_;
    QString text_;
    bool active_ = false;
    std::unique_ptr<Sites::Entries> fetcher_;
};

} // namespace nimo
