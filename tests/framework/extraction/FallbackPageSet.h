#pragma once

// Recipe pages written for the classifier fallback, each with the title, ingredient lines and
// steps a reader sees on it: lists in divs, tables and paragraphs, schemas that give only some
// fields, and the clutter of real sites around them (menus, banners, sidebars, consent boxes,
// comments, related recipes, nutrition claims). Read by the fallback tests and benchmark.
// A second set of such pages, held out, lives with the benchmark: only the benchmark reads it,
// so that what the fallback is tuned on says nothing of how it does there.

#include "framework/extraction/Pantry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace nimo::test {

struct FallbackPage {
    QString name;
    QString url;
    QString html;
    QString title;
    QStringList ingredients;
    QStringList steps;
};

// Which of a record's fields match what its page shows: exactly, and loosely (nearly all of
// their words right).
struct FallbackFields {
    bool title = false;
    bool ingredients = false;
    bool steps = false;
    bool titleLoose = false;
    bool ingredientsLoose = false;
    bool stepsLoose = false;
};

inline QString fallbackPageFolder()
{
    return QStringLiteral(NIMO_SOURCE_DIR "/tests/framework/extraction/fallback");
}

inline QStringList fallbackJsonLines(const QJsonValue& value)
{
    QStringList lines;
    for (const auto& line : value.toArray())
        lines.append(line.toString());
    return lines;
}

// Every page of a folder with its expected values, in the order of their names.
inline QList<FallbackPage> fallbackPages(const QString& pageFolder = fallbackPageFolder())
{
    const QDir folder(pageFolder);
    QFile expectedFile(folder.filePath(QStringLiteral("expected.json")));
    if (!expectedFile.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
    QList<FallbackPage> pages;
    for (const auto& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject values = expected.value(name).toObject();
        pages.append({name, values.value("url").toString(), QString::fromUtf8(file.readAll()),
                      values.value("title").toString(), fallbackJsonLines(values.value("ingredients")),
                      fallbackJsonLines(values.value("steps"))});
    }
    return pages;
}

// A field's lines as the user reads them; a step's leading space left by removed numbering
// is no difference.
inline QStringList fallbackLines(const std::optional<QString>& text)
{
    QStringList lines;
    for (const auto& line : text.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.trimmed());
    return lines;
}

// The record of a page as the app extracts it: the page script, then the classifiers where the
// page gives no whole recipe. None when it gives none within a minute.
inline std::optional<pantry::Pantry> fallbackRecord(const FallbackPage& page)
{
    auto answer = std::make_shared<std::optional<std::optional<pantry::Pantry>>>();
    pantry::Pantry::withHtml(page.html, page.url, false, false, std::nullopt,
                             [answer](std::optional<pantry::Pantry> record) { *answer = std::move(record); });
    QElapsedTimer clock;
    clock.start();
    while (!*answer && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer->value_or(std::nullopt);
}

// The words of lines, in lower case, each as often as it occurs.
inline QHash<QString, int> fallbackWords(const QStringList& lines)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QHash<QString, int> words;
    for (const auto& line : lines) {
        for (auto it = word.globalMatch(line.toLower()); it.hasNext();)
            ++words[it.next().captured()];
    }
    return words;
}

// Token F1 of what was found against what is expected; 1 when both are empty.
inline double fallbackWordScore(const QStringList& found, const QStringList& expected)
{
    const auto foundWords = fallbackWords(found), expectedWords = fallbackWords(expected);
    int foundCount = 0, expectedCount = 0, common = 0;
    for (auto it = foundWords.cbegin(); it != foundWords.cend(); ++it) {
        foundCount += it.value();
        common += std::min(it.value(), expectedWords.value(it.key()));
    }
    for (const int count : expectedWords)
        expectedCount += count;
    if (foundCount == 0 && expectedCount == 0)
        return 1;
    return 2.0 * common / double(foundCount + expectedCount);
}

inline constexpr double fallbackLooseScore = 0.9;

inline FallbackFields fallbackFields(const FallbackPage& page, const std::optional<pantry::Pantry>& record)
{
    if (!record)
        return {};
    const QString title = record->title().value_or(QString());
    const QStringList ingredients = fallbackLines(record->ingredients());
    const QStringList steps = fallbackLines(record->instructions());
    const auto loose = [](const QStringList& found, const QStringList& expected) {
        return fallbackWordScore(found, expected) >= fallbackLooseScore;
    };
    return {record->title() == page.title,
            ingredients == page.ingredients,
            steps == page.steps,
            loose({title}, {page.title}),
            loose(ingredients, page.ingredients),
            loose(steps, page.steps)};
}

} // namespace nimo::test
