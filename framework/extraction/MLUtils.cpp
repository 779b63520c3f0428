/*
 * Holds the heading vocabularies and word lists, each built on its first call and kept for the
 * life of the process. The MLUtils tables decide how Machinist treats a block: one that equals a
 * listed heading becomes a section title, and one that equals an ignored title is dropped. The
 * MLUtil tables hold headings for more languages in display spelling, and its two word sets are
 * read from text resources and handed out for changing.
 */
#include "framework/extraction/MLUtils.h"

#include <QFile>

namespace pantry {

namespace MLUtils {

namespace {

// The initialisers follow the member order of TitleCandidates, and all four arguments have the
// same type, so swapping two would file headings under the wrong kind without a compile error.
// Sets drop repeats: "zutatenliste" is listed twice for German and stored once.
TitleCandidates candidates(const QStringList& ingredients, const QStringList& instructions, const QStringList& notes,
                           const QStringList& nutrition)
{
    TitleCandidates out{QSet<QString>(ingredients.begin(), ingredients.end()),
                        QSet<QString>(instructions.begin(), instructions.end()),
                        QSet<QString>(notes.begin(), notes.end()),
                        QSet<QString>(nutrition.begin(), nutrition.end()),
                        {}};
    // The union is taken once the four sets are filled. It answers whether a text is a known
    // heading of whatever kind, which Item::make asks to label a block and blocks() asks to strip
    // the heading from the front of a run.
    out.all = out.ingredients + out.instructions + out.notes + out.nutrition;
    return out;
}

} // namespace

// Entries match only in the form String::comparableTitle gives, so new ones must be written that
// way. findSectionTitles() compares ingredient and instruction entries as prefixes, but notes and
// nutrition entries as whole texts: the key "zutaten für 4 personen" counts as an ingredient
// heading through "zutaten", while "tipps zum backen" is no notes heading.
const QHash<QString, TitleCandidates>& titleCandidatesByLanguage()
{
    // "en" has to stay in the table, because Items falls back to it for a language without an
    // entry. A new language needs an entry here and one in Machinist::languages(), which limits
    // both detection and model loading. Italian has no nutrition entries, so no Italian heading
    // sets the nutrition index.
    static const QHash<QString, TitleCandidates> table = {
        {"en", candidates({"ingredients"}, {"instructions", "method", "directions", "preparation", "steps"},
                          {"notes", "recipe notes", "tips", "tips and tricks"},
                          {"nutritional information", "nutritional info", "nutrition", "nutrition information",
                           "nutrition info"})},
        {"de",
         candidates({"zutaten", "zutatenliste", "zutatenliste"},
                    {"zubereitungsschritte", "zubereitung", "anleitung", "anleitungen", "schritte", "so wird's gemacht",
                     "so wirds gemacht", "das braucht's", "das brauchts", "anweisungen", "so geht's", "so gehts"},
                    {"notizen", "tipps", "tipp", "zusatzinformationen", "zusatzinformationen", "anmerkungen",
                     "rezept-anmerkungen"},
                    {"nährwerte", "nährwert", "nährwertinformationen", "nährwertangaben"})},
        {"fr", candidates({"ingrédients", "liste des ingrédients"},
                          {"instructions", "préparation", "préparation de la recette", "comment c'est fait", "étapes",
                           "étapes de la recette", "étapes de préparation"},
                          {"informations supplémentaires", "remarques", "conseils"}, {"valeurs nutritives"})},
        {"it", candidates({"ingredienti", "lista ingredienti"},
                          {"preparazione", "la preparazione", "procedimento", "istruzioni"},
                          {"consiglio", "consigli", "consigli utili", "note", "annotazioni"}, {})},
    };
    return table;
}

// One set serves pages in every language. Machinist looks up the whole comparable title of a block
// or line, so a line reading just "Werbung" goes, while a sentence that contains the word stays.
const QSet<QString>& ignoredTitles()
{
    static const QSet<QString> titles = {"advertisement", "ad",         "werbung",  "anzeige",          "publicité",
                                         "annonce",       "pubblicità", "annuncio", "gestes techniques"};
    return titles;
}

} // namespace MLUtils

namespace MLUtil {

// Spelled for display, with capitals, unlike the lower-case entries of
// titleCandidatesByLanguage(), so one table can't stand in for the other in a lookup. QMap
// iterates by key, beginning with "de", whatever order is written here.
const QMap<QString, QStringList>& instructionsSectionTitles()
{
    static const QMap<QString, QStringList> titles = {
        {"en",
         {"Instructions",
          "Method",
          "Procedure",
          "Steps",
          "Directions",
          "How to Make",
          "How to Cook",
          "Preparation Steps",
          "Cooking Steps",
          "Recipe Steps",
          "Guidelines",
          "Cooking Instructions",
          "Preparation Instructions",
          "Making",
          "Recipe Method",
          "Cooking Method",
          "Cooking Procedure",
          "Assembling",
          "Assembly Instructions",
          "Baking Instructions",
          "Technique",
          "Preparation Method",
          "Execution",
          "Process",
          "How it's done"}},
        {"de",
         {"Zubereitung", "Anleitung", "Schritte", "Vorgehensweise", "Rezeptanleitung", "Kochanleitung",
          "Zubereitungsschritte", "Herstellungsweise", "Kochschritte", "Anweisungen", "Verfahren",
          "Zubereitungsmethode", "So geht's", "So wird's gemacht", "So wirds gemacht", "Und so wird's gemacht",
          "Und so wirds gemacht"}},
        {"it",
         {"Preparazione", "Istruzioni", "Procedimento", "Metodo", "Passaggi", "Come fare", "Modo di fare",
          "Descrizione", "Fase di preparazione", "Guida", "Metodo di preparazione", "Come preparare",
          "Passo dopo passo", "Procedura di cottura", "Tecnica"}},
        {"fr",
         {"Préparation", "Instructions", "Étapes", "Méthode", "Procédure", "Comment faire", "Mode d'emploi",
          "Consignes", "Mode de préparation", "Guide", "Marche à suivre", "Technique", "Conseils de préparation",
          "Pas à pas", "Processus"}},
        {"es",
         {"Preparación", "Instrucciones", "Pasos", "Método", "Procedimiento", "Cómo hacer", "Modo de hacer",
          "Modo de preparación", "Guía", "Elaboración", "Pasos a seguir", "Técnica", "Instrucciones de cocina",
          "Proceso", "Pasos del proceso"}},
        {"dk",
         {"Fremgangsmåde", "Instruktioner", "Trin", "Metode", "Procedure", "Sådan gør du", "Tilberedning", "Guiden",
          "Opskriftstrin", "Tilberedningstrin", "Vejledning", "Teknik", "Fremgangsmåden", "Tilberedelsesmetode",
          "Opskriftsproces"}},
        {"sv",
         {"Tillvägagångssätt", "Instruktioner", "Steg", "Metod", "Procedur", "Så här gör du", "Tillredning", "Guide",
          "Receptsteg", "Tillagning", "Vägledning", "Teknik", "Förberedelsesteg", "Tillagningssätt", "Receptprocess"}},
        {"nl",
         {"Bereiding", "Instructies", "Stappen", "Methode", "Procedure", "Zo maak je het", "Werkwijze", "Handleiding",
          "Receptstappen", "Bereidingswijze", "Gids", "Techniek", "Voorbereidingsstappen", "Toelichting",
          "Receptprocedure"}},
        {"fi",
         {"Valmistus", "Ohjeet", "Valmistusohje", "Toimintaohje", "Vaiheet", "Keittiöohjeet", "Valmistustapa",
          "Menetelmä"}},
    };
    return titles;
}

// Covers the same nine language keys as instructionsSectionTitles(), so a key found in one is
// found in the other; a language added to one belongs in both.
const QMap<QString, QStringList>& ingredientSectionTitles()
{
    static const QMap<QString, QStringList> titles = {
        {"en",
         {"Ingredients", "List of Ingredients", "What You'll Need", "You Will Need", "Required Ingredients",
          "For the Dish"}},
        {"de",
         {"Zutaten", "Inhaltsstoffe", "Für das Rezept", "Benötigte Zutaten", "Zutatenliste", "Das braucht's",
          "Das brauchts"}},
        {"it",
         {"Ingredienti", "Lista degli ingredienti", "Cosa ti servirà", "Per la ricetta", "Ingredienti necessari"}},
        {"fr",
         {"Ingrédients", "Liste des ingrédients", "Ce qu'il vous faut", "Pour la recette", "Éléments nécessaires"}},
        {"nl",
         {"Ingrediënten", "Lijst van ingrediënten", "Wat je nodig hebt", "Benodigde ingrediënten", "Voor het gerecht"}},
        {"dk",
         {"Ingredienser", "Liste over ingredienser", "Det du skal bruge", "Nødvendige ingredienser", "Til retten"}},
        {"sv", {"Ingredienser", "Lista över ingredienser", "Vad du behöver", "Nödvändiga ingredienser", "För rätten"}},
        {"es",
         {"Ingredientes", "Lista de ingredientes", "Lo que necesitarás", "Ingredientes requeridos", "Para el plato"}},
        {"fi", {"Ainekset", "Raaka-aineet", "Tarvitset", "Reseptin ainekset", "Ainesosaluettelo"}},
    };
    return titles;
}

namespace {

// Reads one word per line from a UTF-8 resource. A file that can't be opened gives an empty set,
// which a caller can't tell from a file without words.
QSet<QString> wordsOf(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> words;
    for (const auto& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Trimming comes before both tests, so a carriage return at the end, an indented # comment
        // and a line of blanks are covered too: "  cup\r" is stored as "cup". Case is kept.
        const QString word = line.trimmed();
        if (!word.isEmpty() && !word.startsWith(QLatin1Char('#')))
            words.insert(word);
    }
    return words;
}

} // namespace

QSet<QString>& units()
{
    // The resource is read once, on the first call. The returned reference is the set itself, so a
    // change is seen by later callers and lasts until the process ends.
    static QSet<QString> words = wordsOf(QStringLiteral(":/ml/units.txt"));
    return words;
}

QSet<QString>& ingredients()
{
    // Filled apart from units(): each resource is read on the first call of its own function, and
    // replacing one set leaves the other as it is.
    static QSet<QString> words = wordsOf(QStringLiteral(":/ml/ingredients.txt"));
    return words;
}

} // namespace MLUtil

} // namespace pantry
