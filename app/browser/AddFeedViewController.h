#pragma once

#include "framework/feeds/ParsedFeed.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace pantry {
class ActivityIndicator;
class MessageView;
}

namespace nimo {

class FeedObject;

// The sheet that subscribes to a feed: the user types a site's or a feed's address, the feeds
// found there are listed with the first one chosen, and Add stores the chosen one (or selects
// the subscription that already reads it) and shows it in the Feeds section.
class AddFeedViewController : public QDialog {
    Q_OBJECT
public:
    explicit AddFeedViewController(QWidget* parent = nullptr);

    static AddFeedViewController* present(QWidget* presenter);

    QLineEdit* textField() const { return textField_; }
    QListWidget* feedList() const { return list_; }
    QPushButton* addButton() const { return add_; }
    pantry::MessageView* messageView() const { return message_; }
    pantry::ActivityIndicator* progressView() const { return progress_; }
    const QList<pantry::CoreParser::Feed>& feeds() const { return feeds_; }
    const std::optional<pantry::CoreParser::Feed>& selected() const { return selected_; }
    bool isSearching() const { return searching_; }

    // Looks for feeds at the text; only the results of the latest search are shown, and a
    // search that takes too long ends with a message that the site did not answer.
    void search(const QString& text);
    void select(int row);
    // Stores or selects the chosen feed, then closes; a failed save is told and stores nothing.
    void subscribeSelectedFeed();

    // What the stored subscription is called by, from a found feed: its address and id.
    static std::optional<QString> subscriptionAddress(const pantry::CoreParser::Feed& feed);

    // Selects the subscription in the Feeds section (after the editing check); replaceable.
    static std::function<void(const std::shared_ptr<FeedObject>& feed, QWidget* presenter)>& selectHandler();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showResults(const QList<pantry::CoreParser::Feed>& found, const QString& text);
    void giveUpSearch();
    void endSearch();
    void showMessage(const QString& titleKey, const QString& textKey);

    QLineEdit* textField_;
    QListWidget* list_;
    pantry::MessageView* message_;
    pantry::ActivityIndicator* progress_;
    QPushButton* add_;
    QTimer* patience_;
    QList<pantry::CoreParser::Feed> feeds_;
    std::optional<pantry::CoreParser::Feed> selected_;
    quint64 searchToken_ = 0;
    bool searching_ = false;
};

} // namespace nimo
