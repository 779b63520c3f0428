#pragma once

#include "framework/extraction/MLSupport.h"
#include "framework/extraction/NiMo.h"
#include "platform/ml/TextClassifier.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <atomic>

namespace nimo::test {

// A model with fixed answers: the scores given for a text, else the fallback.
class FixedModel final : public platform::TextClassifier {
public:
    QHash<QString, QMap<QString, double>> answers;
    QMap<QString, double> fallback;
    mutable std::atomic<int> calls{0};

    QMap<QString, double> labelHypotheses(const QString& text, int maximumCount) const override
    {
        ++calls;
        auto scores = answers.value(text, fallback);
        while (scores.size() > maximumCount) {
            auto lowest = std::min_element(scores.begin(), scores.end());
            scores.erase(lowest);
        }
        return scores;
    }
};

// Hands every classifier the same stub model, remembering the names asked for, and forgets
// models and cached scores before and after.
class StubModels {
public:
    std::shared_ptr<FixedModel> model = std::make_shared<FixedModel>();
    QStringList asked;
    bool available = true;

    StubModels()
    {
        pantry::ML::setModelSource([this](const QString& name) -> pantry::MLModel {
            asked.append(name);
            return available ? model : nullptr;
        });
        reset();
    }
    ~StubModels()
    {
        pantry::ML::setModelSource({});
        reset();
    }
    static void reset()
    {
        pantry::NiMo::resetModels();
        pantry::NiMo::Cache::shared().clear();
    }
};

} // namespace nimo::test
