#pragma once

#include "framework/extraction/MLSupport.h"
#include "framework/extraction/PantryEntries.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Queue;
}

namespace pantry {

// The newer on-device classifier: labels the text blocks of a page with the models and
// groups them into recipe candidates. All the work happens in the constructor.
class NiMo {
public:
    using Scores = QMap<QString, double>;

    struct Label {
        static inline const QString ignore = QStringLiteral("ignore");
        static inline const QString title = QStringLiteral("sectionTitle");
        static inline const QString ingredient = QStringLiteral("ingredient");
        static inline const QString instruction = QStringLiteral("instruction");
        static inline const QString text = QStringLiteral("text");
        static inline const QString info = QStringLiteral("info");
        static inline const QString nutrition = QStringLiteral("nutrition");
        static constexpr int count = 6;
    };

    // The label scores of a text: of the whole text (data) and of each sentence (subdata).
    class Hypotheses {
    public:
        qint64 count = 0;
        Scores data;
        QList<Scores> subdata;

        Hypotheses() = default;
        Hypotheses(qint64 count, Scores data, QList<Scores> subdata);
        // The scores of one sentence: count 1, subdata holding data itself.
        static std::shared_ptr<const Hypotheses> single(const Scores& data);

        static const std::shared_ptr<const Hypotheses>& ignore();
        static const std::shared_ptr<const Hypotheses>& sectionTitle();

        static Scores renormalized(Scores scores);
        static std::shared_ptr<const Hypotheses> combined(const QList<std::shared_ptr<const Hypotheses>>& parts);

        friend bool operator==(const Hypotheses& a, const Hypotheses& b)
        {
            return a.data == b.data && a.subdata == b.subdata;
        }
    };
    using HypothesesPtr = std::shared_ptr<const Hypotheses>;

    // One text block of the page in the classifier's list.
    class Prediction {
    public:
        PantryDataItem item;
        bool isTitleCandidate = false;
        std::shared_ptr<Prediction> title;
        std::weak_ptr<Prediction> prev;
        std::weak_ptr<Prediction> next;
        qint64 index = -1;
        // Where its text block is among those the classifier was given; none for a block
        // made up afterwards.
        qsizetype position = -1;
        HypothesesPtr hypotheses;

        Prediction(PantryDataItem item, HypothesesPtr hypotheses);

        QString styleKey() const { return item.path + QLatin1Char(':') + item.classes; }

        friend bool operator==(const Prediction& a, const Prediction& b)
        {
            return a.index == b.index && a.item.text == b.item.text && a.item.path == b.item.path &&
                   a.item.classes == b.item.classes;
        }
    };
    using PredictionPtr = std::shared_ptr<Prediction>;

    // One recipe found on the page.
    class Candidate {
    public:
        std::optional<QString> title;
        QList<PredictionPtr> ingredients;
        QList<PredictionPtr> instructions;

        Candidate() = default;
        Candidate(QList<PredictionPtr> ingredients, QList<PredictionPtr> instructions);

        std::optional<qint64> titleIndex() const { return titleIndex_; }
        std::optional<qint64> startIndex() const;
        bool hasIngredients() const { return !ingredients.isEmpty(); }
        bool hasInstructions() const { return !instructions.isEmpty(); }
        QString ingredientsString() const;
        QString instructionsString() const;
        void updateTitle(bool clearingFirstHeading);

        static std::shared_ptr<Candidate> compare(const std::shared_ptr<Candidate>& a,
                                                  const std::shared_ptr<Candidate>& b);

        friend bool operator==(const Candidate& a, const Candidate& b);

    private:
        friend class NiMo;
        std::optional<qint64> titleIndex_;
    };
    using CandidatePtr = std::shared_ptr<Candidate>;

    // A run of consecutive predictions with one label.
    struct Block {
        QString label;
        QList<PredictionPtr> items;
    };

    // The scores of texts already classified, for the life of the process. Keyed by the
    // language and the whole text, and bounded: the oldest unused entries go first.
    class Cache {
    public:
        static constexpr int capacity = 50000;

        static Cache& shared();
        HypothesesPtr get(const QString& text, const QString& language) const;
        void set(const HypothesesPtr& hypotheses, const QString& text, const QString& language);
        void clear();

        Cache();
        ~Cache();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    NiMo(qint64 token, const QList<PantryDataItem>& items, const std::function<bool()>& cancelled);
    // A classifier over the lines of a text, as if each were a block of a page.
    explicit NiMo(const QString& text);

    qint64 token() const { return token_; }
    const QList<CandidatePtr>& candidates() const { return candidates_; }
    const QString& language() const { return language_; }

    // A serial queue of the classifier's own, made on first use; the extraction queues
    // nothing on it.
    const std::shared_ptr<platform::Queue>& queue();
    // Returns once the work queued on queue() before the call has run and the main queue has
    // run once more. On the main queue that could never happen: there it returns at once.
    void wait();

    // The label of one text ("ignore" when none is found), through the same models and cache.
    static QString label(const QString& text);
    static HypothesesPtr classify(const QString& text, const QString& language);

    static QString joinedText(const QList<PredictionPtr>& predictions);
    static bool isHeading(const Prediction& prediction);
    static void pruneSectionTitles(const QList<PredictionPtr>& predictions);

    // The model for a language: "base" for every language on the newer system, otherwise the
    // language's own, English for the rest. Each is loaded at most once per process.
    static MLModel model(const QString& language, bool newerSystem = ML::newerSystem);
    // Forgets the models loaded so far (tests swap the model source).
    static void resetModels();

    // The steps of the construction, reachable for the tests of their rules.
    const QList<PredictionPtr>& predictions() const { return predictions_; }
    const QList<PredictionPtr>& titleCandidates() const { return titleCandidates_; }
    const QMap<QString, QString>& paths() const { return paths_; }
    const QSet<qint64>& usedIndexes() const { return usedIndexes_; }
    std::optional<QString> bestPath(const QString& label);
    QList<PredictionPtr> predictions(const QString& label);
    QList<PredictionPtr> extendIngredients(const QList<PredictionPtr>& list);
    QList<PredictionPtr> extendInstructions(const QList<PredictionPtr>& list);

    // A classifier over predictions already scored, linked and grouped as the constructor
    // does after its labelling.
    static NiMo fromScored(QList<PredictionPtr> predictions);

private:
    NiMo() = default;
    void voteLanguage(const QList<PantryDataItem>& items);
    void linkPredictions();
    void buildCandidates();
    void markTitleCandidates(const std::optional<QString>& styleKey, const std::optional<QString>& path);
    QList<CandidatePtr> splitByTitles(const QList<CandidatePtr>& candidates);

    QList<PredictionPtr> predictions_;
    qint64 token_ = 0;
    QList<CandidatePtr> candidates_;
    QString language_ = QStringLiteral("en");
    QList<PredictionPtr> titleCandidates_;
    QMap<QString, QString> paths_ = {{QStringLiteral("instruction"), QString()},
                                     {QStringLiteral("ingredient"), QString()}};
    QSet<qint64> usedIndexes_;
    std::shared_ptr<platform::Queue> queue_;
};

// Hashes that agree with the equality of the classifier's types, so that they can be kept in
// hashed sets and maps: a hypotheses' count, a prediction's links and scores and a candidate's
// title position play no part.
size_t qHash(const NiMo::Hypotheses& hypotheses, size_t seed = 0);
size_t qHash(const NiMo::Prediction& prediction, size_t seed = 0);
size_t qHash(const NiMo::Candidate& candidate, size_t seed = 0);

} // namespace pantry
