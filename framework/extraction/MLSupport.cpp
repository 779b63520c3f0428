/*
 * Supplies models, language detection and sentence cutting to the page classifiers. A model comes
 * from the replacement source when one is set, otherwise from a framework resource, and a mutex
 * keeps the source from being swapped during a call. Language and sentence questions go on to the
 * platform or the text helpers.
 */
#include "framework/extraction/MLSupport.h"

#include "framework/text/LanguageDetection.h"
#include "platform/language/Language.h"
#include "platform/ml/LanguageRecognizer.h"
#include "platform/ml/TextClassifier.h"

#include <QFile>
#include <QMutex>

namespace pantry {

namespace {

QMutex& sourceMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<MLModel(const QString&)>& modelSource()
{
    static std::function<MLModel(const QString&)> source;
    return source;
}

} // namespace

namespace ML {

MLModel loadModel(const QString& name)
{
    {
        // The source runs under this lock, so it must not call loadModel or setModelSource itself:
        // the mutex is not recursive. A null from the source is final.
        QMutexLocker lock(&sourceMutex());
        if (modelSource())
            return modelSource()(name);
    }
    QFile file(QStringLiteral(":/ml/.") + name + QStringLiteral(".mlmodelc"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return platform::TextClassifier::fastText(file.readAll());
}

void setModelSource(std::function<MLModel(const QString&)> source)
{
    QMutexLocker lock(&sourceMutex());
    modelSource() = std::move(source);
}

std::optional<QString> bestLanguage(const QString& text)
{
    return platform::Language::bestLanguage(text);
}

std::optional<QString> dominantLanguage(const QString& text, const QStringList& allowed)
{
    return platform::LanguageRecognizer::dominantLanguage(text, allowed);
}

QString textLanguage(const QString& text)
{
    return String::language(text);
}

QStringList sentences(const QString& text, const QString&)
{
    QStringList out;
    for (const auto& range : platform::Language::sentenceRanges(text))
        out.append(text.mid(range.location, range.length).trimmed());
    return out;
}

} // namespace ML

std::optional<std::pair<QString, double>> topScoredLabel(const QMap<QString, double>& scores)
{
    std::optional<std::pair<QString, double>> best;
    for (auto it = scores.begin(); it != scores.end(); ++it) {
        // Scores come in key order and only a higher one replaces the best: "a" and "b" at 0.5
        // give "a".
        if (!best || it.value() > best->second)
            best = {it.key(), it.value()};
    }
    return best;
}

} // namespace pantry
