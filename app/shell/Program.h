#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <optional>

class QMainWindow;

namespace nimo {

class AppDelegate;
class MainMenu;
class RootViewController;
class SceneDelegate;
class SingleInstance;

// The nimo program: one per library. A start either hands its links and files to the program
// already running on its library, or becomes that program: it launches the services, opens the window with
// its menus and takes the links and files it was started with, and later ones.
class Program : public QObject {
    Q_OBJECT
public:
    // Names the application as the desktop knows it (its name, shown name and desktop entry)
    // and loads the toolkit's own texts in the user's language; once, after the application
    // object is made.
    static void nameApplication();
    // A start's arguments as links: the app's own links as they are, files as file URLs
    // (relative names from the working folder).
    static QList<QUrl> links(const QStringList& arguments, const QString& workingFolder);
    // Why a start cannot take these arguments: more of them, or more bytes, than a start may
    // hand over, which it refuses rather than start a second program beside the running one.
    static std::optional<QString> refusal(const QStringList& arguments);

    Program();
    ~Program() override;

    enum class Start {
        running,      // this start became the running program
        handedOver,   // another program runs and took the arguments
        busy,         // another program runs but did not answer: nothing was opened
        noLock,       // the lock that tells the programs apart could not be taken, or another user's
                      // program listens in this user's place: nothing was opened
        takesNothing, // another program runs but cannot take later starts' links: nothing was opened
    };
    // Becomes the running program, which takes the later starts' arguments, unless another one
    // is that already: then hands the arguments to it. Done by start() when not done before.
    Start claim(const QStringList& arguments);
    // Becomes the running program and opens its window, unless another one is that already.
    // From then on a signal that ends the session (SIGTERM, SIGHUP, SIGINT) ends the program as
    // a session that lets nobody be asked does: the open edit is saved, then the program ends.
    // An end that cannot finish within a few seconds (the library's folder does not answer)
    // ends anyway and says so on the error output; further signals are the same end.
    Start start(const QStringList& arguments);
    // Ends the running program once its event loop has returned: its window and sections go,
    // then the stores, closed as they should be (which the process's exit does not do).
    void end();
    // Tells the user that the running program did not answer (on the error output and as a
    // desktop notification): what this start was given was not opened.
    static void tellBusy();
    // Tells the user why the lock could not be taken, the same two ways: this start opened
    // nothing, for it could not know whether another program has the library open.
    void tellNoLock() const;
    // Tells the user, the same two ways, why the running program cannot take what this start
    // was given, as it wrote it in the lock.
    void tellTakesNothing() const;

    // What the desktop lets the program do while the user's session ends (its session manager).
    class SessionEnding {
    public:
        virtual ~SessionEnding() = default;
        // Whether the user may be asked now; the desktop may keep the program waiting first.
        virtual bool allowsInteraction() = 0;
        // Done asking: the session may go on ending.
        virtual void release() = 0;
        // The user chose to stay: the session is not to end.
        virtual void cancel() = 0;
    };
    // The session ends: an unsaved edit is asked about as a quit asks, and the session is kept
    // from ending when the user keeps the edit. Where the desktop lets nobody be asked, the edit
    // is saved rather than lost.
    void sessionEnds(SessionEnding& session);

    QMainWindow* window() const;
    RootViewController* root() const;
    SceneDelegate* scene() const { return scene_; }
    MainMenu* menu() const { return menu_; }
    AppDelegate* delegate() const { return delegate_; }

protected:
    // Closing the window ends the program: an unsaved edit is asked about first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endSession(int signal);

    SingleInstance* instance_;
    AppDelegate* delegate_ = nullptr;
    SceneDelegate* scene_ = nullptr;
    MainMenu* menu_ = nullptr;
    QPointer<QMainWindow> window_;
};

} // namespace nimo
