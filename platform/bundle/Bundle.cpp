#include "platform/bundle/Bundle.h"

#include "platform/json/Json.h"
#include "platform/log/Categories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QTranslator>
#include <optional>

namespace platform {

namespace {
const QString kDefaultTable = QStringLiteral("Localizable");
}

struct Bundle::State {
    QString root;
    mutable QMutex mutex;
    mutable QHash<QString, QHash<QString, QString>> tables;

    const QHash<QString, QString>& table(const QString& language, const QString& name) const
    {
        const QString id = language + QLatin1Char('/') + name;
        auto found = tables.constFind(id);
        if (found != tables.constEnd())
            return *found;
        QHash<QString, QString> entries;
        QFile file(root + QLatin1Char('/') + id + QStringLiteral(".json"));
        if (file.open(QIODevice::ReadOnly)) {
            QHash<QString, QString> read;
            const auto result = json::read(file.readAll(), {}, [&](json::Value& root) {
                root.forEachMember([&](std::string_view key, json::Value& value) {
                    read.insert(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                value.toString().value_or(QString()));
                });
            });
            if (result)
                entries = std::move(read);
            else
                qCWarning(lcPlatform).noquote()
                    << "The string table" << id << "is unreadable:" << result.error().message;
        }
        return *tables.insert(id, std::move(entries));
    }

    std::optional<QString> lookup(const QString& key, const QString& tableName, const QString& language) const
    {
        QMutexLocker lock(&mutex);
        const auto& entries = table(language, tableName.isEmpty() ? kDefaultTable : tableName);
        auto found = entries.constFind(key);
        if (found == entries.constEnd())
            return std::nullopt;
        return *found;
    }
};

namespace {
std::unique_ptr<Bundle>& mainBundle()
{
    static std::unique_ptr<Bundle> bundle = std::make_unique<Bundle>(QStringLiteral(":/bundle"));
    return bundle;
}
} // namespace

Bundle::Bundle(QString resourceRoot) : state_(std::make_unique<State>())
{
    state_->root = std::move(resourceRoot);
}

Bundle::~Bundle() = default;

Bundle& Bundle::main()
{
    return *mainBundle();
}

void Bundle::setMain(const QString& resourceRoot)
{
    mainBundle() = std::make_unique<Bundle>(resourceRoot);
}

QStringList Bundle::preferredLanguages()
{
    QStringList languages;
    for (const QString& tag : QLocale::system().uiLanguages()) {
        const QString code = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!languages.contains(code))
            languages << code;
        const QString base = code.section(QLatin1Char('-'), 0, 0);
        if (!languages.contains(base))
            languages << base;
    }
    if (!languages.contains(QStringLiteral("en")))
        languages << QStringLiteral("en");
    return languages;
}

void Bundle::loadToolkitTexts()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString Bundle::localizedString(const QString& key, const QString& defaultText, const QString& table) const
{
    for (const QString& language : preferredLanguages()) {
        if (auto text = state_->lookup(key, table, language))
            return *text;
    }
    return defaultText.isEmpty() ? key : defaultText;
}

QString Bundle::localizedString(const QString& key, const QString& defaultText, const QString& table,
                                const QString& language) const
{
    if (auto text = state_->lookup(key, table, language))
        return *text;
    return defaultText.isEmpty() ? key : defaultText;
}

QStringList Bundle::languages() const
{
    return QDir(state_->root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace platform
