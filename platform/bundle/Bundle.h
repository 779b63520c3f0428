#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

// String tables compiled in as Qt resources: <root>/<language>/<table>.json, each a JSON
// object from key to text. Each program sets its own main bundle as it starts.
class Bundle {
public:
    explicit Bundle(QString resourceRoot);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    static Bundle& main();
    static void setMain(const QString& resourceRoot);

    // The user's languages, most preferred first, as language codes ("de-CH", "de", "en").
    static QStringList preferredLanguages();

    // Loads the toolkit's own texts (standard buttons, the edit menu of text fields, file
    // dialogs) in the user's language, where the system carries them; English stays otherwise.
    static void loadToolkitTexts();

    // The text for a key in the user's language; a missing key gives the default text, or
    // the key itself when the default is empty.
    QString localizedString(const QString& key, const QString& defaultText = {}, const QString& table = {}) const;
    // The same in one given language (a folder of the bundle), with no fallback to others.
    QString localizedString(const QString& key, const QString& defaultText, const QString& table,
                            const QString& language) const;

    QStringList languages() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
