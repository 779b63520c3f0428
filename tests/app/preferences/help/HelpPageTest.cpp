#include "app/preferences/HelpViewController.h"
#include "framework/model/Settings.h"
#include "framework/ui/Application.h"
#include "framework/ui/MessageViews.h"
#include "platform/defaults/Defaults.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace nimo;
using namespace nimo::test;
using pantry::Settings;

namespace {

const QByteArray helpPage = "<html><body><header><nav id=site>Menu</nav><h1>Help</h1></header>"
                            "<main><a id=mail href='mailto:help@nimo.test'>Write to us</a>"
                            "<a id=next href='/help/timers'>Timers</a></main></body></html>";
const QByteArray timersPage = "<html><body><header><nav>Menu</nav></header><p id=timers>Timers</p></body></html>";

class HelpPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::replaceShared(std::make_unique<Settings>(defaults));
        server.route("/help", 200, "text/html", helpPage);
        server.route("/help/timers", 200, "text/html", timersPage);
        pantry::Application::opener() = [this](const QUrl& url, const pantry::Application::Opened& done) {
            opened.append(url);
            done({});
        };
    }
    void TearDown() override
    {
        pantry::Application::opener() = nullptr;
        Settings::replaceShared(nullptr);
    }

    // The script's answer in the help page.
    QVariant evaluate(HelpViewController& help, const QString& script)
    {
        std::optional<QVariant> answer;
        help.webView()->page()->runJavaScript(script, [&](const QVariant& value) { answer = value; });
        waitFor([&] { return answer.has_value(); });
        return answer.value_or(QVariant());
    }

    TempFolder folder;
    platform::Defaults defaults{folder.file(QStringLiteral("defaults.ini"))};
    LocalHttpServer server;
    QList<QUrl> opened;
};

} // namespace

TEST_F(HelpPageTest, ShowsTheHelpWithoutItsNavigationAndSendsMailOutside)
{
    Settings::shared().setHelpAddress(QUrl(QString::fromLatin1(server.url("/help"))));
    PreferencesController sheet;
    sheet.resize(700, 800);
    sheet.show();
    ASSERT_TRUE(sheet.show(HelpViewController::item()));
    auto* help = dynamic_cast<HelpViewController*>(sheet.topViewController());
    ASSERT_TRUE(help);
    ASSERT_TRUE(waitFor([&] { return help->isPageShown(); }, 30000));
    EXPECT_FALSE(help->isUnavailable());
    ASSERT_TRUE(waitFor([&] { return evaluate(*help, "document.querySelector('header>nav') === null").toBool(); }));
    EXPECT_EQ(evaluate(*help, "document.querySelector('h1').textContent").toString(), QStringLiteral("Help"));

    // The web engine opens other programs only for a user's click, not a script's. The click
    // goes where the link is once the page has laid it out and drawn it (the engine drops input
    // that comes before a page's first drawing), on a window that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QVariantList box;
    ASSERT_TRUE(waitFor([&] {
        box = evaluate(*help, "(function() { const r = document.getElementById('mail').getBoundingClientRect(); "
                              "return r.width > 0 && r.height > 0 ? [r.left + r.width / 2, r.top + r.height / 2] "
                              ": []; })()")
                  .toList();
        return box.size() == 2;
    }));
    QWidget* surface = help->webView()->focusProxy() ? help->webView()->focusProxy() : help->webView();
    ASSERT_TRUE(waitFor([&] { return surface->isVisible() && surface->width() > 0; }));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(*help, "performance.getEntriesByName('first-contentful-paint').length > 0").toBool();
    }));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened[0], QUrl("mailto:help@nimo.test"));
    EXPECT_EQ(help->webView()->url().path(), QStringLiteral("/help")) << "the help page stays where it was";

    evaluate(*help, "document.getElementById('next').click(); true");
    ASSERT_TRUE(
        waitFor([&] { return help->webView()->url().path() == "/help/timers" && !help->webView()->isHidden(); }));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(*help, "document.getElementById('timers') !== null && "
                               "document.querySelector('header>nav') === null")
            .toBool();
    }));
    EXPECT_EQ(opened.size(), 1) << "ordinary links stay inside";

    // A script cannot send the user to another program.
    evaluate(*help, "location.href = 'mailto:spam@nimo.test'; true");
    evaluate(*help, "document.title");
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(HelpPageTest, OfflineHelpSaysSoAndTriesAgain)
{
    // A port nobody listens on.
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    Settings::shared().setHelpAddress(QUrl(QStringLiteral("http://127.0.0.1:%1/help").arg(closed)));
    PreferencesController sheet;
    sheet.resize(700, 800);
    sheet.show();
    ASSERT_TRUE(sheet.show(HelpViewController::item()));
    auto* help = dynamic_cast<HelpViewController*>(sheet.topViewController());
    ASSERT_TRUE(waitFor([&] { return help->isUnavailable(); }, 30000));
    EXPECT_FALSE(help->isPageShown());
    EXPECT_FALSE(help->isLoading());
    EXPECT_EQ(help->unavailableView()->title(), QStringLiteral("Help is not available"));
    EXPECT_TRUE(help->unavailableView()->text()->contains(QStringLiteral("127.0.0.1")));

    Settings::shared().setHelpAddress(QUrl(QString::fromLatin1(server.url("/help"))));
    help->reload();
    EXPECT_FALSE(help->isUnavailable());
    ASSERT_TRUE(waitFor([&] { return help->isPageShown(); }, 30000));
}

TEST_F(HelpPageTest, ASlowHelpShowsThatItIsLoading)
{
    LocalHttpServer::Reply slow;
    slow.body = helpPage;
    slow.headers = {{"Content-Type", "text/html"}};
    slow.delayMs = 1500;
    server.route("/slow-help", slow);
    Settings::shared().setHelpAddress(QUrl(QString::fromLatin1(server.url("/slow-help"))));
    PreferencesController sheet;
    auto* help = openPage<HelpViewController>(sheet);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isLoading()) << "not an empty page while the help is on its way";
    EXPECT_FALSE(help->isPageShown());
    EXPECT_FALSE(help->isUnavailable());
    ASSERT_TRUE(waitFor([&] { return help->isPageShown(); }, 30000));
    EXPECT_FALSE(help->isLoading());
}
