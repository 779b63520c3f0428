#include "app/browser/AddFeedViewController.h"

#include "app/browser/FeedsContent.h"
#include "app/browser/OpenInBrowser.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/store/FeedObjects.h"
#include "app/store/Store.h"
#include "framework/feeds/FeedServices.h"
#include "framework/text/StringHelpers.h"
#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "framework/ui/Hairline.h"
#include "framework/ui/ListCellDelegate.h"
#include "framework/ui/MessageViews.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/WhileAlive.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Symbols.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace nimo {

namespace {

// The longest the sheet waits for the feeds at an address. A site that answers gives its page,
// its feed/ address and the feeds it announces in a few seconds each; one that takes the
// connection and never answers would otherwise keep the sheet waiting for minutes.
constexpr auto discoveryPatience = std::chrono::seconds(30);
// The address field stands this far under the sheet's top, the hairline this far under the
// field, and the found feeds this far under the hairline.
constexpr int fieldTop = 16;
constexpr int hairlineGap = 24;
constexpr int listTop = 16;

// A found feed: the chosen one's check or a faint circle, its title over its address.
pantry::ListContentConfiguration feedRowContent()
{
    pantry::ListContentConfiguration content;
    content.textFont = pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium);
    content.secondaryTextFont = pantry::Font::preferredFont(pantry::TextStyle::caption1, pantry::FontWeight::medium);
    content.imageSide = pantry::SymbolConfigurations::with(pantry::TextStyle::body, pantry::FontWeight::regular,
                                                           pantry::SymbolConfiguration::Scale::large)
                            .side();
    content.margins = {10, 16, 10, 16};
    content.imageToTextPadding = 10;
    return content;
}

} // namespace

AddFeedViewController::AddFeedViewController(QWidget* parent)
    : QDialog(parent),
      textField_(new QLineEdit(this)),
      list_(new QListWidget(this)),
      message_(new pantry::MessageView(this)),
      progress_(new pantry::ActivityIndicator(pantry::ActivityIndicator::Style::large, this)),
      patience_(new QTimer(this))
{
    setObjectName(QStringLiteral("AddFeedViewController"));
    setWindowTitle(localized::text(QStringLiteral("feeds.Add")));
    textField_->setPlaceholderText(localized::text(QStringLiteral("feeds.AddFeedPlaceholder")));
    textField_->setFont(pantry::Font::preferredFont(pantry::TextStyle::body, pantry::FontWeight::medium));
    textField_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    message_->setTitle(QStringLiteral(" "));
    message_->setText(localized::text(QStringLiteral("feeds.SubscribeInfoText")));
    progress_->hidesWhenStopped = true;
    progress_->hide();
    // The list keeps no selection of its own: the check tells the chosen feed.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new pantry::ListCellDelegate(feedRowContent(), list_));
    list_->setFrameShape(QFrame::NoFrame);
    patience_->setSingleShot(true);
    patience_->setInterval(discoveryPatience);
    connect(patience_, &QTimer::timeout, this, &AddFeedViewController::giveUpSearch);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(localized::text(QStringLiteral(".Cancel")), QDialogButtonBox::RejectRole);
    add_ = buttons->addButton(localized::text(QStringLiteral(".Add")), QDialogButtonBox::AcceptRole);
    add_->setEnabled(false);
    add_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddFeedViewController::subscribeSelectedFeed);
    connect(textField_, &QLineEdit::returnPressed, this, [this] { search(textField_->text()); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { select(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { select(list_->row(item)); });
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(0, 0, 0, margins.bottom());
    layout->setSpacing(0);
    auto* field = new QVBoxLayout;
    field->setContentsMargins(margins.left(), fieldTop, margins.right(), hairlineGap);
    field->addWidget(textField_);
    layout->addLayout(field);
    layout->addWidget(new pantry::Hairline(this));
    // The hint, the message and the spinner stand over the list, which is empty while they show.
    auto* found = new QGridLayout;
    found->setContentsMargins(0, listTop, 0, 0);
    found->addWidget(list_, 0, 0);
    found->addWidget(message_, 0, 0);
    found->addWidget(progress_, 0, 0, Qt::AlignCenter);
    layout->addLayout(found, 1);
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(margins.left(), 0, margins.right(), 0);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    resize(460, 420);
}

AddFeedViewController* AddFeedViewController::present(QWidget* presenter)
{
    if (!presenter)
        if (auto* root = RootViewController::shared())
            presenter = root->window();
    auto* sheet = new AddFeedViewController(presenter);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (presenter)
        platform::Placement::placeSheet(sheet, presenter, sheet->size());
    sheet->open();
    return sheet;
}

void AddFeedViewController::search(const QString& text)
{
    const quint64 token = ++searchToken_;
    endSearch();
    message_->hide();
    feeds_.clear();
    selected_.reset();
    list_->clear();
    add_->setEnabled(false);
    if (text.isEmpty())
        return;
    searching_ = true;
    progress_->startAnimating();
    patience_->start();
    const auto answered = [this, token, text](QList<pantry::CoreParser::Feed> found) {
        // A search the user typed over reports to nobody.
        if (token == searchToken_)
            showResults(found, text);
    };
    pantry::Feed::Checker::make(text, platform::whileAlive(this, answered));
}

void AddFeedViewController::showResults(const QList<pantry::CoreParser::Feed>& found, const QString& text)
{
    endSearch();
    if (!text.trimmed().isEmpty() && found.isEmpty())
        showMessage(QStringLiteral("feeds.NoFeedsFoundTitle"), QStringLiteral("feeds.NoFeedsFoundText"));
    feeds_ = found;
    list_->clear();
    for (const auto& feed : feeds_) {
        auto* item = new QListWidgetItem(feed.title.value_or(QString()), list_);
        item->setData(pantry::ListCellDelegate::secondaryTextRole, subscriptionAddress(feed).value_or(QString()));
    }
    select(feeds_.isEmpty() ? -1 : 0);
}

void AddFeedViewController::keyPressEvent(QKeyEvent* event)
{
    // Return in the address field searches, and nothing else: the dialog would also press its
    // default button, which cancels the sheet or adds the feed of the search before.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddFeedViewController::giveUpSearch()
{
    // What the search finds later is for nobody.
    ++searchToken_;
    endSearch();
    showMessage(QStringLiteral("feeds.NoAnswerTitle"), QStringLiteral("feeds.NoAnswerText"));
}

void AddFeedViewController::endSearch()
{
    searching_ = false;
    patience_->stop();
    progress_->stopAnimating();
}

void AddFeedViewController::showMessage(const QString& titleKey, const QString& textKey)
{
    message_->setTitle(localized::text(titleKey));
    message_->setText(localized::text(textKey));
    message_->show();
}

void AddFeedViewController::select(int row)
{
    if (row >= feeds_.size())
        return;
    selected_ = row < 0 ? std::nullopt : std::optional(feeds_[row]);
    // The chosen feed's check in the tint, the others' circles faint.
    const int side = feedRowContent().imageSide;
    for (int index = 0; index < list_->count(); ++index) {
        const bool chosen = index == row;
        const QColor colour = (chosen ? pantry::Color::applicationTint() : pantry::Color::quinaryText()).resolved(list_);
        list_->item(index)->setIcon(platform::Symbols::pixmap(
            chosen ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.fill"), side, colour,
            list_->devicePixelRatioF()));
    }
    add_->setEnabled(selected_.has_value());
}

std::optional<QString> AddFeedViewController::subscriptionAddress(const pantry::CoreParser::Feed& feed)
{
    if (feed.feed_url)
        return feed.feed_url->trimmed();
    return feed.skimlet_url;
}

std::function<void(const std::shared_ptr<FeedObject>&, QWidget*)>& AddFeedViewController::selectHandler()
{
    static std::function<void(const std::shared_ptr<FeedObject>&, QWidget*)> handler =
        [](const std::shared_ptr<FeedObject>& feed, QWidget* presenter) {
            performAfterEditingCheck(presenter, [feed] {
                if (auto* section = qobject_cast<FeedsContent*>(&Content::feeds()))
                    section->select(feed);
            });
        };
    return handler;
}

void AddFeedViewController::subscribeSelectedFeed()
{
    if (!selected_) {
        accept();
        return;
    }
    const auto address = subscriptionAddress(*selected_);
    const auto id = address ? pantry::String::identifiableUrlString(*address) : std::nullopt;
    if (!address || !id) {
        accept();
        return;
    }
    // The window the sheet is over, whether the dialog is a window of its own or the content of
    // a sheet that closes with it.
    QWidget* presenter = window()->parentWidget();
    if (const auto existing = FeedObject::find(*id)) {
        platform::Queue::main().async(
            [existing, presenter = QPointer<QWidget>(presenter)] { selectHandler()(existing, presenter); });
        accept();
        return;
    }
    const pantry::CoreParser::Feed feed = *selected_;
    auto background = Store::shared().backgroundContext();
    background->perform([background, feed, address = *address, id = *id, presenter = QPointer<QWidget>(presenter)] {
        auto object = background->insert(QStringLiteral("FeedObject"));
        object->setString(QStringLiteral("id"), id);
        object->setString(QStringLiteral("title"), feed.title);
        object->setString(QStringLiteral("url"), address);
        object->setString(QStringLiteral("link"),
                          feed.home_page_url ? std::optional(feed.home_page_url->trimmed()) : std::nullopt);
        object->setString(QStringLiteral("type"), feed.r_type.value_or(QStringLiteral("xml")));
        const auto saved = Store::saveContext(*background);
        if (!saved)
            background->rollback();
        const platform::ObjectID objectID = object->objectID();
        const std::optional<QString> failure = saved ? std::nullopt : std::optional(saved.error().message);
        platform::Queue::main().async([objectID, failure, presenter] {
            if (failure) {
                // Nothing was stored: the user hears of it and nothing refers to the object.
                qCWarning(lcFeeds) << "A subscription could not be saved:" << *failure;
                pantry::Alert::inform(presenter, localized::text(QStringLiteral("feeds.SubscribeFailed")), *failure,
                                      localized::text(QStringLiteral(".OK")));
                return;
            }
            if (auto stored = Store::shared().viewContext()->existingObject<FeedObject>(objectID))
                selectHandler()(stored, presenter);
        });
    });
    accept();
}

} // namespace nimo
