#pragma once

#include <QByteArray>

namespace nimo::test {

// A recipe site's page that marks its recipe up as schema.org data, as the share program and
// the browser find it.
inline QByteArray peaSoupPage()
{
    return R"(<html><head><script type="application/ld+json">
{"@context": "https://schema.org", "@type": "Recipe", "name": "Pea Soup",
 "recipeIngredient": ["500 g peas", "1 onion", "1 l stock"],
 "recipeInstructions": ["Soften the onion.", "Add peas and stock, simmer 10 minutes, blend."]}
</script></head><body><h1>Pea Soup</h1></body></html>)";
}

} // namespace nimo::test
