/*
 * Runs the settings window: a navigation stack whose root is an index of pages. A SourceItem
 * describes each entry, and its kind decides what a tap does: push a page made on the spot, open
 * the review address, or nothing. A page can also be asked for by name or link, in which case
 * make() builds the window and show() puts the page over the index at once. Pages that leave the
 * stack are deleted, so none of them keeps state for the next visit.
 */
#include "app/preferences/PreferencesController.h"

#include "app/preferences/CalendarPrefsViewController.h"
#include "app/preferences/GeneralPrefsViewController.h"
#include "app/preferences/HelpViewController.h"
#include "app/preferences/PrefsRows.h"
#include "app/preferences/ShoppingPrefsViewController.h"
#include "app/preferences/SyncPrefsViewController.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Application.h"
#include "framework/ui/Color.h"
#include "framework/ui/Font.h"
#include "platform/log/Categories.h"
#include "platform/ui/NavigationStack.h"
#include "platform/ui/Popover.h"

#include <QCoreApplication>
#include <QPointer>

namespace nimo {

using namespace PrefsRows;
namespace Color = pantry::Color;

namespace {

const QString linkPrefix = QStringLiteral("nimo://preferences/");

// The review page in the desktop's browser; when no program took it, the user learns so with
// its address to open by hand.
void openReviewPage(QWidget* presenter)
{
    const QUrl address = pantry::Settings::shared().reviewAddress();
    // The answer can come after the presenter is gone, and the guarded pointer is then null
    // instead of dangling. The address is copied into the closure for the message.
    QPointer<QWidget> from(presenter);
    pantry::Application::open(address, [from, address](platform::Result<void> opened) {
        if (opened)
            return;
        qCWarning(lcApp) << "The review page did not open:" << opened.error().message;
        pantry::Alert::inform(from, text(QStringLiteral("prefs.review.NotOpened")),
                              text(QStringLiteral("prefs.review.NotOpenedText"))
                                  .replace(QStringLiteral("%@"), address.toString(QUrl::FullyEncoded)),
                              text(QStringLiteral(".OK")));
    });
}

// An index entry that opens its page.
class PageEntry : public PrefsEntry {
public:
    // The base class is initialized before item_, so the name and title are read from the
    // parameter before it is moved away.
    explicit PageEntry(SourceItem item) : PrefsEntry(item.className, item.title), item_(std::move(item)) { }

    // Plain text entries, such as the version, can't be selected, so their missing make function
    // is never asked for by a tap.
    bool isSelectable() const override { return item_.kind != SourceItem::Kind::text; }
    void configure(PrefsCell& cell) override
    {
        PrefsEntry::configure(cell);
        cell.content.symbol = item_.imageName;
        cell.accessory = item_.kind == SourceItem::Kind::text ? PrefsCell::Accessory::none
                                                              : PrefsCell::Accessory::disclosureIndicator;
    }
    void didSelect(PrefsViewController& controller) override
    {
        // The selection is cleared first, so the row isn't left highlighted when the user comes
        // back from the page or the browser.
        controller.collectionView()->clearSelection();
        // Actions have to be handled before the push below: the review entry has no make function
        // and would otherwise do nothing.
        if (item_.kind == SourceItem::Kind::action) {
            openReviewPage(&controller);
            return;
        }
        if (auto* navigation = controller.navigationController(); navigation && item_.make)
            navigation->pushViewController(item_.make(), true);
    }

private:
    SourceItem item_;
};

// The app's name in large type over its version.
class VersionEntry : public PageEntry {
public:
    using PageEntry::PageEntry;
    void configure(PrefsCell& cell) override
    {
        // This calls the configure of PrefsEntry and passes over the one of PageEntry, because the
        // version row wants neither a symbol nor an arrow.
        PrefsEntry::configure(cell);
        cell.content.text = QStringLiteral("Nimo");
        cell.content.textFont =
            pantry::Font::preferredFont(pantry::TextStyle::title1, pantry::FontWeight::heavy, pantry::Font::nimo());
        cell.content.subtitle = PreferencesController::SourceListController::versionText();
        cell.content.subtitleFont = pantry::Font::preferredFont(pantry::TextStyle::subheadline);
        cell.content.subtitleColor = Color::tertiaryText();
    }
};

SourceItem versionItem()
{
    // The title stays empty because VersionEntry writes its own text into the cell. The text kind
    // is what keeps the row from being tapped.
    return {QStringLiteral("AppVersionPrefsController"), QString(), QString(), SourceItem::Kind::text, nullptr};
}

SourceItem reviewItem()
{
    return {QStringLiteral("RateNimoPrefsController"), textWithEllipsis(QStringLiteral(".RateNimo")),
            QStringLiteral("star.circle"), SourceItem::Kind::action, nullptr};
}

} // namespace

PreferencesController::PreferencesController() : sourceList_(new SourceListController)
{
    setViewControllers({sourceList_});
    setWindowTitle(text(QStringLiteral(".Settings")));
    // Pages are made for each visit and end when they are left.
    connect(stack(), &platform::NavigationStack::pageRemoved, this, [](QWidget* page) { page->deleteLater(); });
    QPointer<PreferencesController> guard(this);
    pantry::Font::dynamic(this, true, [guard] {
        if (guard)
            guard->updateBar();
    });
}

PreferencesController::~PreferencesController() = default;

std::optional<SourceItem> PreferencesController::page(const QString& name)
{
    const QString plain = name.startsWith(linkPrefix) ? name.mid(linkPrefix.size()) : name;
    if (plain == u"general")
        return GeneralPrefsViewController::item();
    if (plain == u"groceries")
        return ShoppingPrefsViewController::item();
    if (plain == u"plan" || plain == u"calendars")
        return CalendarPrefsViewController::item();
    if (plain == u"sync")
        return SyncPrefsViewController::item();
    if (plain == u"help")
        return HelpViewController::item();
    return std::nullopt;
}

// An empty or unknown name isn't an error; the window then opens on its index. The controller is
// made without a parent, so the caller has to take it over.
PreferencesController* PreferencesController::make(const QString& name)
{
    auto* controller = new PreferencesController;
    if (const auto item = page(name))
        controller->show(*item);
    return controller;
}

// Works only while the index is on top, so a page is never stacked over another one this way. The
// result tells whether a page was pushed: it is false for entries without a make function, such as
// the version and the review.
bool PreferencesController::show(const SourceItem& page)
{
    if (topViewController() != sourceList_ || !page.make)
        return false;
    pushViewController(page.make(), false);
    return true;
}

void PreferencesController::dismiss(QWidget* widget)
{
    QWidget* sheet = widget;
    // The loop runs to the topmost ancestor without stopping at the first match, so the outermost
    // PreferencesController wins. If there is none, the widget itself counts as the sheet.
    for (QWidget* parent = widget; parent; parent = parent->parentWidget())
        if (qobject_cast<PreferencesController*>(parent))
            sheet = parent;
    // For the help page in settings shown in a platform::Sheet, sheet is the controller and window
    // is that Sheet, which closes. Settings embedded in some other window find neither condition
    // true, and that window stays open.
    QWidget* window = sheet->window();
    // Only a window of its own closes: the sheet it was presented in, or the settings alone.
    if (window == sheet || qobject_cast<platform::Sheet*>(window))
        window->close();
}

PreferencesController::SourceListController::SourceListController(QWidget* parent) : PrefsViewController(parent)
{
    // Named before it is first shown: a page opened over it by its link offers the way back
    // to the settings by their name.
    setWindowTitle(text(QStringLiteral(".Settings")));
}

QString PreferencesController::SourceListController::versionText()
{
    // Without a version the whole text is empty, so the label never stands alone; with "2.1" the
    // label is followed by a space and 2.1.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QString() : text(QStringLiteral(".Version")) + QLatin1Char(' ') + version;
}

void PreferencesController::SourceListController::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    setWindowTitle(text(QStringLiteral(".Settings")));
    loadItems();
    QPointer<SourceListController> guard(this);
    // VersionEntry chooses its fonts while its cell is configured, so the rows have to be reloaded
    // for a font change to reach them. The guard covers a callback that comes after the list is
    // gone.
    pantry::Font::dynamic(this, true, [guard] {
        if (guard)
            guard->reloadData();
    });
}

void PreferencesController::SourceListController::loadItems()
{
    PrefsViewSnapshot snapshot;
    const PrefsViewSection pages{QString(), QString()};
    const PrefsViewSection about{QStringLiteral("About"), QString()};
    snapshot.appendSections({pages, about});
    QList<PrefsItem> entries;
    // The items are listed in the order their rows are appended. Only descriptions are made here;
    // the pages themselves are created when their rows are tapped, which keeps opening the index
    // cheap.
    for (const SourceItem& item : {GeneralPrefsViewController::item(), ShoppingPrefsViewController::item(),
                                   CalendarPrefsViewController::item(), SyncPrefsViewController::item()})
        entries.append({std::make_shared<PageEntry>(item)});
    snapshot.appendItems(entries, pages);
    // The version needs a VersionEntry for its own look, while help and review use the ordinary
    // PageEntry and differ only in the kind of their items.
    snapshot.appendItems({{std::make_shared<VersionEntry>(versionItem())},
                          {std::make_shared<PageEntry>(HelpViewController::item())},
                          {std::make_shared<PageEntry>(reviewItem())}},
                         about);
    display(snapshot);
}

} // namespace nimo
