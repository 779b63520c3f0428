#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <memory>

namespace platform {

// A text classifier: for a text, the labels it knows with their probabilities (0 to 1).
// Safe to call from several threads at once.
class TextClassifier {
public:
    virtual ~TextClassifier() = default;

    // The most probable labels, at most maximumCount of them; empty when the text gives the
    // classifier nothing to go on.
    virtual QMap<QString, double> labelHypotheses(const QString& text, int maximumCount) const = 0;

    // A fastText supervised model (plain or quantized) from the bytes of its file; nothing
    // when the bytes are not such a model.
    static std::shared_ptr<const TextClassifier> fastText(const QByteArray& model);

    // The words of a text as the models see them: lower case, each run of digits one "0",
    // every other character that is not a letter or a space a word of its own. The script
    // that trains the models writes its corpus the same way.
    static QString normalized(const QString& text);
};

} // namespace platform
