#pragma once

#include "framework/extraction/MLSupport.h"
#include "framework/extraction/PantryEntries.h"
#include "framework/model/RecipeStore.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class HiddenPage;
} // namespace platform

namespace pantry {

class CharacterSet;

// The record of one page-extraction result. It keeps the page script's lists as they
// arrived and answers every recipe field through a getter that cleans and joins them. Its
// static operations turn pages, their HTML and their addresses into records.
class Pantry : public RecipeStore, public RecipeML {
public:
    using Text = PantryText;
    using Link = PantryLink;
    using DataItem = PantryDataItem;
    using Handler = std::function<void(std::optional<Pantry>)>;

    // Holder of the main image once it is loaded; every copy of a record shares it.
    class ImageWrapper {
    public:
        std::optional<QString> url;
        std::optional<Image> image;
        friend bool operator==(const ImageWrapper& a, const ImageWrapper& b) { return a.url == b.url; }
    };

    std::optional<QString> token;
    QList<Text> _source;
    QList<Text> _id;
    QList<Link> _link;
    QList<Text> _title;
    QList<Text> _text;
    QList<Text> _ingredients;
    QList<Text> _instructions;
    QList<Text> _notes;
    QList<Text> _author;
    QList<Text> _yield;
    QList<Text> _prepTime;
    QList<Text> _cookTime;
    QList<Text> _totalTime;
    QList<Text> _category;
    QList<Text> _cuisine;
    QList<Text> _nutrition;
    QList<Link> _images;
    QList<DataItem> _dataItems;
    std::shared_ptr<ImageWrapper> _imageWrapper;
    QList<Text> _noscript_redirect_;

    Pantry() = default;

    // ---- JSON form -------------------------------------------------------------------------
    // Every list key is required, and every entry needs its own key; anything else fails.
    static std::optional<Pantry> decode(const QJsonObject& json);
    // The same from JSON text. A script result holds lists of entries of texts under every
    // key, and never a token or a flag.
    static std::optional<Pantry> decodeJson(const QByteArray& json, bool scriptResult);
    // The page script's answers are bounded by the page they come from.
    static constexpr qsizetype maximumScriptResultSize = 64LL * 1024 * 1024;
    QJsonObject encode() const;
    // A record from an empty key set: never one, since every list key is required.
    static std::optional<Pantry> empty();

    // ---- Fields ----------------------------------------------------------------------------
    std::optional<QString> id() const override;
    std::optional<QString> link() const override;
    std::optional<QString> title() const override;
    std::optional<QString> text() const override;
    std::optional<QString> ingredients() const override;
    std::optional<QString> instructions() const override;
    std::optional<QString> nutrition() const override;
    std::optional<QString> notes() const override;
    std::optional<QString> yield() const override;
    std::optional<QString> prepTime() const override;
    std::optional<QString> cookTime() const override;
    std::optional<QString> totalTime() const override;
    std::optional<QString> imageUrl() const;
    QList<Image> allImages() const override;
    std::optional<QDateTime> date() const override { return std::nullopt; }
    QStringList categories() const override { return {}; }
    bool isPersistent() const override { return false; }
    bool isML() const override { return _isML.value_or(false); }
    const std::optional<bool>& isMLFlag() const { return _isML; }
    void setIsML(std::optional<bool> value) { _isML = value; }
    bool isEmpty() const override;
    bool hasMissingIngredients() const;
    bool hasMissingInstructions() const;
    bool hasMissingIngredientsOrInstructions() const;
    std::optional<QString> noScriptRedirectUrlString() const;

    bool equal(const RecipeStore& other) const override;
    void recipeWillSave() override { }
    // Frees the decoded main image; its address stays.
    void invalidateImage() const;

    friend bool operator==(const Pantry& a, const Pantry& b);
    size_t hash(size_t seed = 0) const;

    // ---- Shared values ---------------------------------------------------------------------
    // The page-extraction script; replaceable at run time.
    static QString pantry();
    static void setPantry(const QString& script);
    // White space, line breaks and "·□▢•-–": trimmed from classifier output lines.
    static const CharacterSet& mlTrimSet();
    static QString instructionsText(const QStringList& lines);
    static QString instructionsText(const QList<Text>& lines);

    // ---- Extraction runner -----------------------------------------------------------------
    // Thin calls into the shared ExtractionRunner, which holds the options, the remembered
    // results, the hidden page and the classifier queue.
    static const QSet<QString>& searchHosts();

    // A script result in hand: decoded, and completed by the classifiers when it lacks
    // ingredients or instructions.
    static void withResult(const QVariant& result, const std::optional<QString>& url,
                           const std::optional<QString>& token, Handler handler);
    // The browser's own page result: a complete one as it is, else the downloaded page's.
    static void withPage(const QVariant& page, const std::optional<QString>& url, const std::optional<QString>& token,
                         Handler handler);
    // The page at an address, downloaded; the fallback when it cannot be had.
    static void withUrl(const QString& url, std::optional<Pantry> fallback, bool retrying,
                        const std::optional<QString>& token, Handler handler);
    // A page's HTML with its address as base.
    static void withHtml(const QString& html, const QString& url, bool isLiveData, bool retrying,
                         const std::optional<QString>& token, Handler handler);
    static bool ML_ENABLED_FOR(const std::optional<QString>& url);
    static void ML_THREAD_PERFORM(std::function<void()> work);
    // Loads the main image into the shared wrapper; the completion runs once.
    void load(std::function<void()> completion) const;
    // Empties the Machinist model cache (on memory warnings and after an extension's run).
    static void invalidate();

    // A script result as the web view hands it back: a map of lists of maps of strings.
    static std::optional<Pantry> decode(const QVariant& result, const std::optional<QString>& url,
                                        const std::optional<QString>& token);

    // ---- Hidden web view -------------------------------------------------------------------
    static platform::HiddenPage& webView();
    static std::optional<QString> pageScriptProgram(const QString& html, const QString& url);
    using ScriptCompletion = std::function<void(const QVariant& result, const QString& error)>;
    static bool runPageScript(const QString& html, const QString& url, ScriptCompletion completion);

    // ---- Classifier fallback ---------------------------------------------------------------
    // The record with the classifier's ingredients and instructions where it lacks them (all
    // of them when forced), over the given text blocks or its own.
    Pantry ml(bool force, const std::optional<QList<DataItem>>& dataItems = std::nullopt,
              bool newerSystem = ML::newerSystem) const;

private:
    std::optional<bool> _isML;
};

inline size_t qHash(const Pantry& pantry, size_t seed = 0)
{
    return pantry.hash(seed);
}

} // namespace pantry
