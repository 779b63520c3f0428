// Cook mode as `make screens` draws it: a recipe's steps beside its ingredients (two pages on a
// narrow window), the new-timer sheet, and the running-timers list.
#include "screens/Gallery.h"

#include "app/cooking/CookingController.h"
#include "app/cooking/CookingTimers.h"
#include "app/cooking/TimerList.h"
#include "app/cooking/TimerListViewController.h"
#include "app/cooking/TimerManagable.h"
#include "app/cooking/TimerManager.h"
#include "app/cooking/TimerViewController.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeJSON.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QWidget* galleryCookMode(QSize)
{
    auto soup = std::make_shared<pantry::Recipe::JSON>();
    soup->setId(QStringLiteral("gallery-soup"));
    soup->setTitle(QStringLiteral("Onion Soup"));
    auto* cookMode = new nimo::CookingController;
    cookMode->cook(
        std::make_shared<pantry::Recipe>(soup, false),
        QStringLiteral("# Soup\n4 onions\n2 tbsp butter\n1 l stock\n# To serve\n4 slices bread\n100 g cheese"),
        QStringLiteral("Slice the onions thinly.\nMelt the butter and cook the onions slowly for 30 minutes "
                       "until golden.\nAdd the stock and simmer for 20 minutes.\nToast the bread, top it "
                       "with cheese and serve it on the soup."));
    return cookMode;
}

// The timers of the drawings: a centre on no bus, so nothing reaches the desktop.
struct GalleryTimers {
    platform::DesktopNotifications desktop{QDBusConnection(QStringLiteral("gallery: no bus"))};
    platform::UserNotificationCenter center{QDir::temp().filePath(QStringLiteral("nimo-gallery-timers.json")), desktop};
    nimo::CookingTimers cookingTimers{center, activities()};
    nimo::TimerManager manager{nimo::TimerManager::Dependencies{center, cookingTimers, {}, [] { return false; }, {}}};

    static platform::ActivityCenter& activities()
    {
        static platform::DesktopActivityCenter center(
            platform::ActivitySurface::forDesktop(platform::DesktopNotifications::session()),
            &nimo::CookingTimers::presentation);
        return center;
    }
    static GalleryTimers& shared()
    {
        static auto* timers = new GalleryTimers;
        return *timers;
    }
};

// A running timer of the drawing; its time left follows the clock like a real one's.
class GallerySampleTimer final : public nimo::TimerManagable {
public:
    GallerySampleTimer(QString title, double interval, double remaining)
        : title_(std::move(title)),
          interval_(interval),
          fireDate_(QDateTime::currentDateTime().addMSecs(qint64(remaining * 1000)))
    {
    }
    QString identifier() const override { return QStringLiteral("Nimo-Timer-") + title_.toUpper(); }
    QString title() const override { return title_; }
    QString subtitle() const override { return nimo::TimerList::durationText(interval_); }
    QDateTime fireDate() const override { return fireDate_; }
    double interval() const override { return interval_; }
    double remaining() const override { return QDateTime::currentDateTime().msecsTo(fireDate_) / 1000.0; }

private:
    QString title_;
    double interval_;
    QDateTime fireDate_;
};

QWidget* galleryTimerList(QSize size)
{
    GalleryTimers& timers = GalleryTimers::shared();
    auto* list = new nimo::TimerListViewController(&timers.manager, &timers.cookingTimers);
    // As cook mode does: the running timers are fetched before the list shows, so that no
    // fetch is left to overwrite the drawing's timers.
    QEventLoop loading;
    list->loadItems([&loading] { loading.quit(); });
    QTimer::singleShot(2000, &loading, &QEventLoop::quit);
    loading.exec();
    list->loadViewIfNeeded();
    // The drawing's centre is on no bus and so runs no timers: the list is shown some.
    QList<nimo::CookingTimers::Item> running;
    running << nimo::CookingTimers::Item(std::make_shared<GallerySampleTimer>(QStringLiteral("Eggs"), 360, 65.5))
            << nimo::CookingTimers::Item(
                   std::make_shared<GallerySampleTimer>(QStringLiteral("Onion Soup"), 1800, 754.5))
            << nimo::CookingTimers::Item(std::make_shared<GallerySampleTimer>(QStringLiteral("Bread"), 5400, 3725.5));
    list->model().showItems(running);
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(list, 0, Qt::AlignHCenter | Qt::AlignTop);
    // A popover on a narrow window is no wider than the window.
    list->setFixedSize(std::min(list->sizeHint().width(), size.width() - 20), list->sizeHint().height());
    return frame;
}

QWidget* galleryNewTimer(QSize)
{
    auto* sheet = new nimo::TimerViewController(90, QStringLiteral("Onion Soup"));
    sheet->loadViewIfNeeded();
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(sheet, 0, Qt::AlignHCenter | Qt::AlignTop);
    sheet->setFixedSize(sheet->sizeHint());
    return frame;
}

const nimo::screens::Registration cookMode(QStringLiteral("cooking-mode"), galleryCookMode);
const nimo::screens::Registration timerList(QStringLiteral("cooking-timers"), galleryTimerList, 420);
const nimo::screens::Registration newTimer(QStringLiteral("cooking-new-timer"), galleryNewTimer, 420);

} // namespace
