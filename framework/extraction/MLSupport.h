#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {
class TextClassifier;
}

namespace pantry {

using MLModel = std::shared_ptr<const platform::TextClassifier>;

// What the text classifiers of the extraction share.
namespace ML {

// The system generation the classifiers are chosen for. The newer one labels pages with NiMo
// and its one multilingual model; the older with Machinist and a model per language. Both are
// built; this constant picks the one the extraction runs.
inline constexpr bool newerSystem = true;

// The model carried as the framework resource "." + name + ".mlmodelc"; none when it is
// missing or does not load. Every call loads it afresh: the classifiers keep what they load.
MLModel loadModel(const QString& name);

// Replaces where models come from (tests hand in models with fixed answers); an empty
// function restores the framework's resources.
void setModelSource(std::function<MLModel(const QString& name)> source);

// The best guess of a text's language (a code such as "en"), or none.
std::optional<QString> bestLanguage(const QString& text);

// The language of a text among the given codes only, or none when it is none of them.
std::optional<QString> dominantLanguage(const QString& text, const QStringList& allowed);

// The language of a recipe text, as the record's fields are given theirs.
QString textLanguage(const QString& text);

// The sentences of a text in order, as the platform's sentence tokenizer cuts them in the
// given language.
QStringList sentences(const QString& text, const QString& language);

} // namespace ML

// The label with the highest score and that score; none for an empty map. Of equal scores
// the first in the map's order wins.
std::optional<std::pair<QString, double>> topScoredLabel(const QMap<QString, double>& scores);

} // namespace pantry
