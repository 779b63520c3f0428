/*
 * Runs fastText models on normalized text. The factory checks the header of the model's bytes,
 * lets fastText read the rest and hands out a classifier only when all of it loaded. A
 * classification then normalizes the text, asks the model for its best labels and strips the label
 * prefix. Errors thrown by fastText end here, as a null classifier or an empty result.
 */
#include "platform/ml/TextClassifier.h"

#include <fasttext/fasttext.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace platform {

namespace {

constexpr int32_t fastTextMagic = 793712314;
constexpr int32_t fastTextVersion = 12;

class FastTextClassifier final : public TextClassifier {
public:
    explicit FastTextClassifier(std::unique_ptr<fasttext::FastText> model) : model_(std::move(model)) { }

    QMap<QString, double> labelHypotheses(const QString& text, int maximumCount) const override
    {
        QMap<QString, double> hypotheses;
        const QString words = normalized(text);
        if (words.isEmpty() || maximumCount < 1)
            return hypotheses;
        // fastText reads up to the end of a line, so the text is given one.
        std::istringstream line(words.toStdString() + "\n");
        std::vector<std::pair<fasttext::real, std::string>> predictions;
        try {
            model_->predictLine(line, predictions, maximumCount, 0.0);
        } catch (...) {
            return hypotheses;
        }
        static const std::string prefix = "__label__";
        for (const auto& [probability, label] : predictions) {
            const auto name = label.rfind(prefix, 0) == 0 ? label.substr(prefix.size()) : label;
            // Quantized models can overshoot 1 by a rounding error.
            hypotheses.insert(QString::fromStdString(name), std::clamp(double(probability), 0.0, 1.0));
        }
        return hypotheses;
    }

private:
    std::unique_ptr<fasttext::FastText> model_;
};

} // namespace

std::shared_ptr<const TextClassifier> TextClassifier::fastText(const QByteArray& model)
{
    if (model.size() < 8)
        return nullptr;
    int32_t header[2];
    std::memcpy(header, model.constData(), sizeof header);
    if (header[0] != fastTextMagic || header[1] != fastTextVersion)
        return nullptr;
    // This loader expects a stream that is already past the two header numbers, so the first 8
    // bytes are left out.
    std::istringstream in(std::string(model.constData() + 8, size_t(model.size() - 8)));
    auto loaded = std::make_unique<fasttext::FastText>();
    try {
        loaded->loadModel(in);
    } catch (...) {
        return nullptr;
    }
    // A stream that ran dry shows bytes cut short, even where nothing was thrown.
    if (in.fail())
        return nullptr;
    return std::make_shared<FastTextClassifier>(std::move(loaded));
}

// "Add 250g!" becomes "add 0g !": the digits shrink to one 0, the letter after them stays attached
// and the mark stands alone. Any change here must also be made where the training corpus is
// written.
QString TextClassifier::normalized(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    bool digits = false;
    // Starts as true so that a leading blank or mark adds no space in front.
    bool space = true;
    const auto append = [&](char32_t c) {
        out += QString::fromUcs4(&c, 1);
        space = false;
    };
    const auto separate = [&] {
        if (!space) {
            out += QLatin1Char(' ');
            space = true;
        }
    };
    const QString lower = text.toLower();
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t c = lower.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), lower.at(++i).unicode());
        if (QChar::isDigit(c)) {
            if (!digits)
                append(U'0');
            digits = true;
            continue;
        }
        digits = false;
        if (QChar::isLetter(c)) {
            append(c);
        } else if (QChar::isSpace(c)) {
            separate();
        } else {
            separate();
            append(c);
            separate();
        }
    }
    return out.trimmed();
}

} // namespace platform
