#pragma once

#include "framework/extraction/MLSupport.h"
#include "framework/extraction/MLUtils.h"
#include "framework/extraction/PantryEntries.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace pantry {

class CharacterSet;

// The older on-device classifier: labels each text block of a page as a whole with the
// model of the page's language, splits blocks into lines and groups the lines into an
// ingredient list and an instruction list.
class Machinist {
public:
    MLModel predictor;

    explicit Machinist(MLModel predictor) : predictor(std::move(predictor)) { }
    // The model of a supported language, or none when it does not load.
    static std::shared_ptr<Machinist> make(const QString& language);

    // The cached or newly loaded model; a failed load is tried again next time.
    static std::shared_ptr<Machinist> model(const QString& language);
    // Empties the model cache.
    static void resetModels();

    // "en", "de", "fr", "it".
    static const QStringList& languages();
    // The label of a block or line that titles a section.
    static const QString& sectionTitleLabel();
    // The text cut at every kind of line break.
    static QStringList splitAtNewlines(const QString& text);
    // White space, line breaks and "·□▢•-–".
    static const CharacterSet& lineTrimSet();
    // White space, line breaks and "-–:).".
    static const CharacterSet& stepNumberTrimSet();

    struct Classification {
        QString label;
        double score = 0;
        std::optional<QString> secondaryLabel;
        std::optional<double> secondaryScore;
    };
    static std::optional<Classification> classify(const QString& text, const QString& language);

    struct Item {
        QString text;
        QString tag;
        QString path;
        qint64 index = 0;
        QString label;
        double score = 0;
        std::optional<QString> secondaryLabel;
        std::optional<double> secondaryScore;
        std::optional<qint64> numbered;

        // A labelled block, or none when it is to be dropped.
        static std::optional<Item> make(const PantryDataItem& dataItem, const QString& language);
        QList<Item> lines() const;
    };

    class Items {
    public:
        // Runs of items, or single items that only mark where runs were cut.
        using Run = QList<Item>;
        using Entry = std::variant<Run, Item>;

        struct Result {
            std::optional<QString> title;
            QList<Item> ingredients;
            QList<Item> instructions;
        };

        QList<Item> items;
        std::optional<qint64> instructionIndexCandidate;
        std::optional<qint64> ingredientIndexCandidate;
        std::optional<qint64> notesIndexCandidate;
        std::optional<qint64> nutritionIndexCandidate;
        QString language = QStringLiteral("en");
        QSet<qint64> usedIndexes;

        explicit Items(const QList<PantryDataItem>& dataItems);
        // Items already labelled, numbered in order (for the grouping on its own).
        Items(QList<Item> labelled, const QString& language);

        const MLUtils::TitleCandidates& titleCandidates();
        void findSectionTitles();
        std::optional<Result> extract();
        QList<Item> itemsFor(const QString& label, std::optional<qint64> start);
        QList<Entry> blocks(const QString& label, qint64 start);

    private:
        std::optional<MLUtils::TitleCandidates> titleCandidates_;
    };
};

// The share of a text's words that look like ingredient amounts: unit words and words that
// begin with a number. Not a number for a text without words.
double ingredientScore(const QString& text);

} // namespace pantry
