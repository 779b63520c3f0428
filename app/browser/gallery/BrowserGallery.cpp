// The browser and feed screens as `make screens` draws them: the first-use engine chooser, the
// browser with its address bar, the add-feed sheet with found feeds, and the feed editor.
#include "screens/Gallery.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserViewController.h"
#include "app/library/EditViewController.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {

QWidget* browserScreen(QSize window, bool chooser)
{
    pantry::NSUserDefaults::nimo().remove(pantry::Settings::searchEngineKey);
    auto* browser = new nimo::BrowserViewController;
    if (!chooser) {
        browser->dismissSearchEngineChooser();
        browser->searchController()->setText(QStringLiteral("https://www.example.com/pancakes"));
        browser->browserView()->setHtml(QStringLiteral("<h1>Pancakes</h1><p>Fluffy pancakes for a slow Sunday.</p>"));
    }
    browser->resize(window);
    return browser;
}

QWidget* addFeedSheet(QSize window)
{
    auto* sheet = new nimo::AddFeedViewController;
    sheet->textField()->setText(QStringLiteral("example.com"));
    sheet->messageView()->hide();
    for (const char* title : {"Example Kitchen", "Example Kitchen Comments"}) {
        auto* item = new QListWidgetItem(QString::fromUtf8(title) + QStringLiteral("\nhttps://example.com/feed/"),
                                         sheet->feedList());
        Q_UNUSED(item);
    }
    sheet->resize(qMin(window.width(), 460), qMin(window.height(), 420));
    return sheet;
}

QWidget* feedEditor(QSize window)
{
    // The feed editor's sheet: the title in the field, the address under it.
    auto* sheet =
        new nimo::EditViewController(QStringLiteral("Example Kitchen"), QStringLiteral("https://example.com/feed/"));
    sheet->setWindowTitle(QStringLiteral("Edit Feed"));
    sheet->resize(qMin(window.width(), 420), 140);
    return sheet;
}

const nimo::screens::Registration chooserEntry(QStringLiteral("browser-engine-chooser"),
                                               [](QSize window) { return browserScreen(window, true); });
const nimo::screens::Registration browserEntry(QStringLiteral("browser"),
                                               [](QSize window) { return browserScreen(window, false); });
const nimo::screens::Registration addFeedEntry(QStringLiteral("feeds-add-feed"), addFeedSheet);
const nimo::screens::Registration feedEditorEntry(QStringLiteral("feeds-edit-feed"), feedEditor);

} // namespace
