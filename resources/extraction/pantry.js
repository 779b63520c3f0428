(function () {
    "use strict";

    // Reads the recipe of the document it is evaluated in and answers one object of lists of
    // plain string maps. Runs in a live page and in a document parsed from HTML, where the
    // engine computes no styles and loads no images; every style and image question has a
    // fallback that answers from the markup alone.
    var doc = document;

    var LINE_BREAKS = /[\r\n\u000B\u000C\u0085\u2028\u2029]+/g;
    // A run of white space (and of the text blocks' joins) holding a line break, and one holding none.
    var BREAKING_RUN = /[\s\u0085\u0001]*[\r\n\u000B\u000C\u0085\u2028\u2029][\s\u0085\u0001]*/g;
    var RETURN_RUN = /\s*[\r\n]\s*/g;
    var SPACE_RUN = /[^\S\n]+/g;
    var MAX_DEPTH = 100;

    var tagCase = Object.create(null);

    // Tag names in either case, worked out once per name.
    function names(el) {
        var name = el.tagName || "";
        var known = tagCase[name];
        if (!known)
            known = tagCase[name] = { lower: name.toLowerCase(), upper: name.toUpperCase() };
        return known;
    }
    function lower(el) { return names(el).lower; }
    function upper(el) { return names(el).upper; }
    function isElement(node) { return node && node.nodeType === 1; }
    function isText(node) { return node && node.nodeType === 3; }
    function str(value) { return typeof value === "string" ? value : ""; }

    function all(root, selector) {
        try {
            return Array.prototype.slice.call(root.querySelectorAll(selector));
        } catch (e) {
            return [];
        }
    }

    function first(root, selector) {
        try {
            return root.querySelector(selector);
        } catch (e) {
            return null;
        }
    }

    function matches(el, selector) {
        try {
            return el.matches(selector);
        } catch (e) {
            return false;
        }
    }

    function blank(text) { return !text || !/\S/.test(text); }

    function innerText(el) {
        var text = el.innerText;
        return typeof text === "string" ? text : str(el.textContent);
    }

    // ---- Styles -------------------------------------------------------------------------

    // Made when first needed: most recipes are read without asking for a style or converting
    // markup.
    var scratchDocuments = Object.create(null);
    function scratchDocument(name) {
        return scratchDocuments[name] || (scratchDocuments[name] = doc.implementation.createHTMLDocument(""));
    }

    // A scratch document holds a copy of an element so that only the engine's defaults and
    // the element's own inline style decide its display. Engines that compute no style for
    // documents without a view get the same answer from the table below.
    var scratchStyles = null;
    function computesScratchStyles() {
        if (scratchStyles !== null)
            return scratchStyles;
        try {
            var scratch = scratchDocument("style");
            scratch.body.innerHTML = "<div></div>";
            var view = doc.defaultView || window;
            var value = view.getComputedStyle(scratch.body.firstElementChild).display;
            scratch.body.innerHTML = "";
            scratchStyles = value === "block";
        } catch (e) {
            scratchStyles = false;
        }
        return scratchStyles;
    }

    var supportsHas = (function () {
        try {
            doc.querySelector("*:has(> p)");
            return true;
        } catch (e) {
            return false;
        }
    })();

    var DEFAULT_DISPLAY = {
        html: "block", body: "block", address: "block", blockquote: "block", center: "block",
        div: "block", figure: "block", figcaption: "block", footer: "block", form: "block",
        header: "block", hr: "block", legend: "block", listing: "block", main: "block",
        p: "block", plaintext: "block", pre: "block", xmp: "block", dialog: "block",
        article: "block", aside: "block", h1: "block", h2: "block", h3: "block", h4: "block",
        h5: "block", h6: "block", hgroup: "block", nav: "block", section: "block",
        dir: "block", dd: "block", dl: "block", dt: "block", menu: "block", ol: "block",
        ul: "block", fieldset: "block", details: "block", summary: "block", optgroup: "block",
        option: "block", frameset: "block", frame: "block", search: "block",
        li: "list-item",
        table: "table", caption: "table-caption", colgroup: "table-column-group",
        col: "table-column", thead: "table-header-group", tbody: "table-row-group",
        tfoot: "table-footer-group", tr: "table-row", td: "table-cell", th: "table-cell",
        head: "none", script: "none", style: "none", link: "none", meta: "none",
        title: "none", base: "none", template: "none", area: "none", datalist: "none",
        param: "none", noembed: "none", noframes: "none", rp: "none",
        input: "inline-block", button: "inline-block", select: "inline-block",
        textarea: "inline-block", meter: "inline-block", progress: "inline-block",
        ruby: "ruby", rt: "ruby-text"
    };

    function inlineStyle(el, property) {
        // Reading an element's style object costs far more than asking for its attribute.
        if (!el.hasAttribute || !el.hasAttribute("style"))
            return "";
        var style = el.style;
        if (!style)
            return "";
        var value = str(property === "float" ? style.cssFloat : style[property]);
        // Keywords compare in lower case; an address keeps its case.
        return property === "display" || property === "float" ? value.toLowerCase() : value;
    }

    function fallbackStyle(el, property) {
        var inline = inlineStyle(el, property);
        if (inline)
            return inline;
        if (property === "display") {
            if (el.hasAttribute && el.hasAttribute("hidden"))
                return "none";
            return DEFAULT_DISPLAY[lower(el)] || "inline";
        }
        if (property === "float")
            return "none";
        return "";
    }

    function computedStyle(el, property) {
        if (!computesScratchStyles())
            return fallbackStyle(el, property);
        try {
            var scratch = scratchDocument("style");
            scratch.body.innerHTML = el.outerHTML;
            var copy = scratch.body.firstElementChild;
            var value = copy ? str((doc.defaultView || window).getComputedStyle(copy)[property]) : "";
            scratch.body.innerHTML = "";
            return value || fallbackStyle(el, property);
        } catch (e) {
            return fallbackStyle(el, property);
        }
    }

    function style(el, property) {
        var key = "__STYLE_" + property;
        var cached = el[key];
        if (typeof cached === "string")
            return cached;
        var value = computedStyle(el, property);
        try {
            el[key] = value;
        } catch (e) {
        }
        return value;
    }

    function blockDisplay(display) {
        return display.indexOf("block") === 0 || display.indexOf("list") >= 0 || display.indexOf("row") >= 0;
    }

    // ---- Addresses and images ------------------------------------------------------------

    var anchor = doc.createElement("a");

    function resolve(address) {
        try {
            anchor.setAttribute("href", String(address));
            return str(anchor.href);
        } catch (e) {
            return "";
        }
    }

    function firstSrcsetCandidate(srcset) {
        var candidate = str(srcset).trim().split(/\s*,\s+/)[0] || "";
        return candidate.split(/\s+/)[0] || "";
    }

    // The engine's chosen source, or, where it chose none (no layout), the source the markup
    // names: src first, then the first srcset candidate.
    function imageSource(el) {
        var current = str(el.currentSrc);
        if (current)
            return current;
        var src = el.getAttribute("src");
        if (src && src.trim())
            return resolve(src.trim());
        var candidate = firstSrcsetCandidate(el.getAttribute("srcset"));
        return candidate ? resolve(candidate) : "";
    }

    function acceptableAddress(address) {
        return /^(https?:\/\/|data:image\/)/.test(address);
    }

    // ---- Text converter -------------------------------------------------------------------

    var IGNORED_BY_CONVERTER = { style: true, script: true, svg: true, iframe: true };

    // Zero-width spaces and joiners, word joiners, byte order marks and soft hyphens: a line
    // that starts or ends with them would look the same and compare differently.
    var INVISIBLE_EDGES = /^[\s\u00AD\u200B-\u200D\u2060\uFEFF]+|[\s\u00AD\u200B-\u200D\u2060\uFEFF]+$/g;
    var INVISIBLE = /[\u00AD\u200B-\u200D\u2060\uFEFF]/;

    function withoutInvisibleEdges(text) {
        if (!INVISIBLE.test(text))
            return text;
        return text.split("\n").map(function (line) {
            return line.replace(INVISIBLE_EDGES, "");
        }).join("\n").trim();
    }

    function cleanConverted(text) {
        return withoutInvisibleEdges(text.trim().replace(RETURN_RUN, "\n").replace(SPACE_RUN, " "));
    }

    function converterBlock(el) {
        var tag = upper(el);
        if (tag === "BR" || tag === "HR" || tag === "TR")
            return true;
        return blockDisplay(style(el, "display"));
    }

    function hasClass(el, name) {
        return el.classList ? el.classList.contains(name) : false;
    }

    function convertChildren(el, options, depth) {
        var out = "";
        for (var child = el.firstChild; child; child = child.nextSibling) {
            if (isText(child)) {
                var value = str(child.nodeValue);
                out += options.treatNewlinesAsWhitespace ? value.replace(LINE_BREAKS, " ") : value;
            } else if (isElement(child)) {
                if (IGNORED_BY_CONVERTER[lower(child)] || hasClass(child, "wprm-checkbox-container"))
                    continue;
                var tag = upper(child);
                var separator = "";
                // A line break parts the lines of one entry even where blocks do not ("250 g
                // butter<br>250 g sugar" in a list of ingredients).
                if (tag === "BR" && options.disableBlocks === true && !options.lineBreakIsSpace)
                    separator = "\n";
                else if ((options.disableBlocks === true && converterBlock(child)) || tag === "TD"
                    || (options.spanIsSpace && tag === "SPAN") || (options.lineBreakIsSpace && tag === "BR"))
                    separator = " ";
                else if (options.disableBlocks !== true && options.blocks)
                    separator = options.blocks.indexOf(tag) >= 0 ? "\n" : "";
                else if (options.disableBlocks !== true && converterBlock(child))
                    separator = "\n";
                var inner = depth < MAX_DEPTH * 6 ? convertChildren(child, options, depth + 1) : "";
                if (hasClass(child, "wprm-recipe-ingredient-notes"))
                    inner = parenthesised(inner);
                out += separator + inner + separator;
            }
        }
        return out;
    }

    // Notes in parentheses, unless they open with their own ("(diced)", "($1.20) each").
    function parenthesised(notes) {
        var trimmed = notes.trim();
        if (!trimmed)
            return notes;
        return trimmed.charAt(0) === "(" ? trimmed : "(" + trimmed + ")";
    }

    // "( diced )" and "((diced))" as "(diced)": markup puts spaces inside parentheses, and
    // sites wrap notes that already have them.
    function tidyParentheses(text) {
        if (text.indexOf("(") < 0 && text.indexOf(")") < 0)
            return text;
        return text.replace(/\(\s+/g, "(").replace(/\s+\)/g, ")").replace(/\(\(([^()]*)\)\)/g, "($1)");
    }

    function convertElement(el, options) {
        options = options || {};
        if (!el || IGNORED_BY_CONVERTER[lower(el)])
            return "";
        var text = convertChildren(el, options, 0);
        return options.doNotClean ? text : cleanConverted(text);
    }

    function convertHtml(html, treatNewlinesAsWhitespace, disableBlocks) {
        var text = String(html);
        if (text.indexOf("<") < 0 && text.indexOf("&") < 0) {
            text = text.replace(/\r\n?|[\u2028\u2029]/g, "\n");
            if (treatNewlinesAsWhitespace)
                text = text.replace(LINE_BREAKS, " ");
            return cleanConverted(text);
        }
        var scratch = scratchDocument("markup");
        scratch.body.innerHTML = text;
        var converted = convertElement(scratch.body, {
            treatNewlinesAsWhitespace: treatNewlinesAsWhitespace,
            disableBlocks: disableBlocks
        });
        scratch.body.innerHTML = "";
        return converted;
    }

    // ---- Ingredient lines -----------------------------------------------------------------

    // An amount in an element or line of its own, its ingredient in the next ("40 gr" over
    // "ontbijtspek", "2" over "bay leaf"), is one ingredient line; so is a count over the size
    // of what it counts ("1" over "14\u00BD-ounce can tomatoes").
    var AMOUNT_ONLY = new RegExp("^(\\d+([.,/]\\d+)?|\\d*\\s?[\u00BC-\u00BE\u2150-\u215E])"
        + "(\\s?[-\u2013]\\s?\\d+([.,/]\\d+)?)?(\\s?(g|gr|grams?|gramm|kg|mg|ml|cl|dl|l|lt|lit(er|re)s?|oz|lbs?|pounds?|"
        + "tsp|tbsp|tbs|teaspoons?|tablespoons?|cups?|c|pinch(es)?|cloves?|cans?|tins?|pcs|pieces?|slices?|sprigs?|"
        + "el|tl|eetlepels?|theelepels?|stuks?|st|st\u00FCck|prises?|cs|cc|cuill\u00E8res?)\\.?)?$", "i");
    var COUNT_ONLY = /^(\d+|\d*\s?[\u00BC-\u00BE\u2150-\u215E])$/;
    var SIZE_FIRST = new RegExp("^\\d+([.,/]\\d+)?[\u00BC-\u00BE\u2150-\u215E]?(\\s?-\\s?|\\s)"
        + "(ounces?|oz|grams?|g|kg|ml|cl|l|litres?|liters?|lbs?|pounds?|inch(es)?|cm|fl\\.? ?oz)\\b", "i");
    var STARTS_WITH_LETTER = /^\p{L}/u;

    function joinsNext(line, next) {
        if (next === undefined || next.charAt(0) === "#")
            return false;
        return (AMOUNT_ONLY.test(line) && STARTS_WITH_LETTER.test(next)) || (COUNT_ONLY.test(line) && SIZE_FIRST.test(next));
    }

    function amountsJoined(lines) {
        var joined = [];
        for (var i = 0; i < lines.length; i++) {
            if (joinsNext(lines[i], lines[i + 1])) {
                joined.push(lines[i] + " " + lines[i + 1]);
                i++;
            } else {
                joined.push(lines[i]);
            }
        }
        return joined;
    }

    // ---- Schema normaliser ----------------------------------------------------------------

    function isRecipeType(type) {
        // A recipe may be other things too (["Recipe", "NewsArticle"]).
        if (Array.isArray(type))
            return type.some(function (one) { return one === "Recipe" || one === "recipe"; });
        return type === "Recipe" || type === "recipe";
    }

    function findRecipe(value, depth) {
        if (value === null || typeof value !== "object" || depth > MAX_DEPTH)
            return null;
        if (!Array.isArray(value) && isRecipeType(value["@type"]))
            return value;
        for (var key in value) {
            if (!Object.prototype.hasOwnProperty.call(value, key))
                continue;
            var found = findRecipe(value[key], depth + 1);
            if (found)
                return found;
        }
        return null;
    }

    function textEntries(text, noSplit) {
        if (!text)
            return [];
        return [{ text: text, noSplit: noSplit }];
    }

    function nutritionEntries(value) {
        var keys = ["servingSize", "calories", "fatContent", "saturatedFatContent",
            "unsaturatedFatContent", "transFatContent", "cholesterolContent", "sodiumContent",
            "carbohydrateContent", "fiberContent", "sugarContent", "proteinContent"];
        var lines = [];
        keys.forEach(function (key) {
            if (typeof value[key] === "string")
                lines.push(key + ": " + convertHtml(value[key], false, false));
        });
        return textEntries(lines.join("\n"));
    }

    // "8 servings" from {"value": 8, "unitText": "servings"}.
    function quantityEntries(value, singleLine) {
        var parts = [convertScalar(value.value, singleLine), convertScalar(value.unitText, singleLine)];
        return textEntries(parts.filter(function (part) { return part; }).join(" "));
    }

    function convertScalar(value, singleLine) {
        if (typeof value === "string" || typeof value === "number")
            return convertHtml(value, false, singleLine);
        return "";
    }

    function stepText(step) {
        if (typeof step === "string" || typeof step === "number")
            return convertScalar(step, false);
        if (!step || typeof step !== "object")
            return "";
        if (typeof step.text === "string")
            return convertScalar(step.text, false);
        if (typeof step.name === "string")
            return convertScalar(step.name, false);
        var nested = step.itemListElement;
        if (step["@type"] == "HowToStep" && nested && typeof nested === "object" // eslint-disable-line eqeqeq
            && typeof nested.text === "string")
            return convertScalar(nested.text, false);
        return "";
    }

    function imageEntries(value, isAddress, singleLine) {
        var address = "";
        var url = typeof value.url === "string" ? value.url : value.contentUrl;
        if (typeof url === "string" && url.trim()) {
            address = resolve(url.trim());
            if (!acceptableAddress(address))
                address = "";
        }
        var caption = convertScalar(value.text, singleLine) || convertScalar(value.name, singleLine)
            || convertScalar(value.description, singleLine);
        // A link entry needs its address and a text entry its text: an entry lacking the one
        // its field needs would make the whole result undecodable.
        if (isAddress) {
            if (!address)
                return [];
            var entry = { url: address };
            if (caption)
                entry.text = caption;
            return [entry];
        }
        return textEntries(caption);
    }

    function convertValue(value, isAddress, singleLine) {
        if (value === null || value === undefined)
            return [];
        var type = typeof value === "object" ? (value["@type"] || value.type) : undefined;
        if (isAddress) {
            if (typeof value === "string") {
                var trimmed = value.trim();
                if (!acceptableAddress(trimmed))
                    return [];
                var resolved = resolve(trimmed);
                return resolved ? [{ url: resolved }] : [];
            }
            if (typeof value === "object" && type == "ImageObject") // eslint-disable-line eqeqeq
                return imageEntries(value, true, singleLine);
            return [];
        }
        if (typeof value === "string" || typeof value === "number")
            return textEntries(convertScalar(value, singleLine));
        if (typeof value !== "object")
            return [];
        if (type == "NutritionInformation") // eslint-disable-line eqeqeq
            return nutritionEntries(value);
        if (type == "QuantitativeValue") // eslint-disable-line eqeqeq
            return quantityEntries(value, singleLine);
        var text = typeof value.Text === "string" ? value.Text : value.text;
        var name = typeof value.Name === "string" ? value.Name : value.name;
        var steps = value.itemListElement;
        if (steps && !Array.isArray(steps) && typeof steps === "object" && Array.isArray(steps.text))
            steps = steps.text;
        if (type == "HowToSection" && Array.isArray(steps) && steps.length) { // eslint-disable-line eqeqeq
            var entries = [];
            var heading = convertScalar(text, singleLine) || convertScalar(name, singleLine);
            if (heading)
                entries.push({ text: "# " + heading, noSplit: true });
            steps.forEach(function (step) {
                entries = entries.concat(textEntries(stepText(step), true));
            });
            return entries;
        }
        if (type == "HowToStep" && typeof name === "string" && typeof text === "string" // eslint-disable-line eqeqeq
            && name && text && name !== text) {
            return textEntries("# " + convertScalar(name, singleLine)).concat(textEntries(convertScalar(text, singleLine)));
        }
        if (type == "ImageObject") // eslint-disable-line eqeqeq
            return imageEntries(value, false, singleLine);
        return textEntries(convertScalar(text, singleLine) || convertScalar(name, singleLine));
    }

    function splitLines(entries) {
        var out = [];
        entries.forEach(function (entry) {
            if (entry.url === undefined && !entry.noSplit && entry.text.indexOf("\n") >= 0) {
                entry.text.split("\n").forEach(function (line) {
                    if (line)
                        out.push({ text: line });
                });
            } else {
                out.push(entry);
            }
        });
        return out;
    }

    function convertList(list, isAddress, singleLine, depth) {
        var entries = [];
        list.forEach(function (element) {
            // A null inside a list is skipped rather than spoiling the whole page.
            if (element === null || element === undefined)
                return;
            if (Array.isArray(element)) {
                if (depth < MAX_DEPTH)
                    entries = entries.concat(convertList(element, isAddress, false, depth + 1));
            } else {
                entries = entries.concat(convertValue(element, isAddress, singleLine));
            }
        });
        return entries;
    }

    function readKey(recipe, key, isAddress) {
        var value = recipe[key];
        if (!value)
            return null;
        var list = Array.isArray(value) ? value : [value];
        var entries = splitLines(convertList(list, isAddress, list.length > 1, 0));
        return entries.length ? entries : null;
    }

    function readKeys(recipe, keys, isAddress) {
        for (var i = 0; i < keys.length; i++) {
            var entries = readKey(recipe, keys[i], isAddress);
            if (entries)
                return entries;
        }
        return null;
    }

    function documentLink() {
        var pantryUrl = doc.pantry_url;
        if (pantryUrl)
            return String(pantryUrl);
        var location = doc.location;
        if (location && typeof location.href === "string")
            return location.href;
        return "";
    }

    // The ingredients' property, and the name schema.org gave it before ("ingredients"), which
    // older recipe cards still write.
    var INGREDIENT_KEYS = ["recipeIngredient", "ingredients"];

    function isIngredientKey(name) { return INGREDIENT_KEYS.indexOf(name) >= 0; }

    var FIELDS = ["link", "images", "title", "description", "ingredients", "instructions",
        "author", "yield", "prepTime", "cookTime", "totalTime", "category", "cuisine", "diet",
        "nutrition", "notes", "force_image", "force_instructions", "source", "id"];

    // Entries that the markup parted or ran together, as the lines a reader sees. A space
    // before a comma is the mark of fields joined with spaces ("leeks" + " , " + "trimmed"):
    // no language writes one there.
    function ingredientEntries(entries) {
        if (!entries)
            return null;
        return amountsJoined(entries.map(function (entry) {
            return tidyParentheses(entry.text).replace(/\s+,(?=\s|$)/g, ",");
        })).map(function (text) { return { text: text }; });
    }

    function normalise(value) {
        var result = {};
        FIELDS.forEach(function (field) { result[field] = null; });
        var recipe = findRecipe(value, 0);
        if (!recipe)
            return result;
        var main = readKey(recipe, "mainEntityOfPage", true);
        if (main && main.length === 1) {
            result.link = [{ url: main[0].url }];
        } else {
            var link = documentLink();
            result.link = link ? [{ url: link }] : null;
        }
        result.force_image = readKey(recipe, "force_image", true);
        result.images = readKey(recipe, "image", true);
        result.title = readKey(recipe, "name");
        result.description = readKey(recipe, "description");
        result.ingredients = ingredientEntries(readKeys(recipe, INGREDIENT_KEYS));
        result.instructions = readKeys(recipe, ["step", "recipeInstructions", "instructions"]);
        result.force_instructions = readKey(recipe, "force_recipeInstructions");
        result.author = readKey(recipe, "author");
        result.source = readKey(recipe, "_source");
        result.id = readKey(recipe, "_id");
        result.yield = readKeys(recipe, ["recipeYield", "yield"]);
        result.cookTime = readKey(recipe, "cookTime");
        result.prepTime = readKey(recipe, "prepTime");
        result.totalTime = readKey(recipe, "totalTime");
        result.category = readKey(recipe, "recipeCategory");
        result.cuisine = readKey(recipe, "recipeCuisine");
        result.diet = readKeys(recipe, ["suitableForDiet", "diet"]);
        result.nutrition = readKey(recipe, "nutrition");
        result.notes = readKey(recipe, "notes");
        return result;
    }

    // ---- JSON-LD reader ------------------------------------------------------------------

    // JSON as pages write it when a browser's parse refuses it: wrapped in an HTML comment,
    // with trailing commas, raw tabs and other control characters inside strings, or a stray
    // character after the value. Strings and nesting are followed exactly; nothing else is
    // guessed. The text is copied in slices around what changes, in one pass.
    function lenientJson(text) {
        var source = text.trim().replace(/^<!--/, "").replace(/-->$/, "");
        var out = [];
        var from = 0;
        var comma = -1; // a comma that a closing bracket right after it would make a trailing one
        var inString = false;
        var depth = 0;
        function copyDropping(at) {
            out.push(source.slice(from, at));
            from = at + 1;
        }
        for (var i = 0; i < source.length; i++) {
            var c = source.charCodeAt(i);
            if (inString) {
                if (c === 0x5C) {
                    i++;
                } else if (c === 0x22) {
                    inString = false;
                } else if (c < 0x20) {
                    copyDropping(i);
                    out.push("\\u" + ("000" + c.toString(16)).slice(-4));
                }
                continue;
            }
            if (c <= 0x20)
                continue;
            if (c === 0x7D || c === 0x5D) {
                if (comma >= 0)
                    copyDropping(comma);
                if (--depth <= 0)
                    return out.join("") + source.slice(from, i + 1);
            } else if (c === 0x7B || c === 0x5B) {
                depth++;
            } else if (c === 0x22) {
                inString = true;
            }
            comma = c === 0x2C ? i : -1;
        }
        return out.join("") + source.slice(from);
    }

    // The strict parse first; a text that fails it gets the lenient reading, and one that
    // fails that too counts as an empty object.
    function parseJson(text) {
        try {
            return JSON.parse(text);
        } catch (e) {
        }
        try {
            return JSON.parse(lenientJson(text));
        } catch (e) {
            return {};
        }
    }

    // Line breaks inside strings are not JSON, and are read as spaces. Pages write them all the
    // same, and in a list of ingredients they part its lines ("200 g flour\n2 eggs"), which are
    // then read again with the breaks kept.
    function readJsonLdText(text) {
        try {
            return JSON.parse(text);
        } catch (e) {
        }
        var parsed = parseJson(text.replace(/[\r\n]+/g, " "));
        var recipe = findRecipe(parsed, 0);
        if (recipe && /[\r\n]/.test(text) && INGREDIENT_KEYS.some(function (key) { return recipe[key]; })) {
            try {
                var lines = findRecipe(JSON.parse(lenientJson(text)), 0);
                INGREDIENT_KEYS.forEach(function (key) {
                    if (lines && recipe[key] && lines[key])
                        recipe[key] = lines[key];
                });
            } catch (e) {
            }
        }
        return parsed;
    }

    // What the JSON-LD reader parsed, for the names of the site it tells.
    var jsonLdValues = [];

    function readJsonLd() {
        var scripts = all(doc, "script[type*=\"ld+json\"]");
        var empty = normalise(null);
        for (var i = 0; i < scripts.length; i++) {
            var parsed = readJsonLdText(innerText(scripts[i]));
            jsonLdValues.push(parsed);
            if (findRecipe(parsed, 0))
                return normalise(parsed);
        }
        return empty;
    }

    // ---- Microdata reader ----------------------------------------------------------------

    function newObject(type) {
        var object = Object.create(null);
        object["@type"] = type;
        return object;
    }

    // An item of several types ("https://schema.org/Recipe https://schema.org/HowTo") has a
    // list of names, as JSON-LD writes it.
    function typeName(itemtype) {
        var types = str(itemtype).trim().split(/\s+/);
        return types.length > 1 ? types.map(oneTypeName) : oneTypeName(types[0]);
    }

    function oneTypeName(itemtype) {
        var parts = itemtype.split("/");
        var last = parts[parts.length - 1];
        if (last)
            return last;
        var before = parts.length > 1 ? parts[parts.length - 2] : "";
        return before || "Unkown";
    }

    function addProperty(object, name, value) {
        if (!(name in object))
            object[name] = value;
        else if (Array.isArray(object[name]))
            object[name].push(value);
        else
            object[name] = [object[name], value];
    }

    // An ingredient's value keeps its line breaks, which part lines as they do in JSON-LD.
    function microdataContent(el, keepsLines) {
        var tag = upper(el);
        if (tag === "IMG") {
            var image = newObject("ImageObject");
            var source = imageSource(el);
            if (source)
                image.url = source;
            var name = el.getAttribute("alt") || el.getAttribute("title");
            if (name)
                image.name = name;
            return image;
        }
        if (tag === "A")
            return str(el.href) || resolve(el.getAttribute("href") || "");
        // Any other value is one line, whatever line breaks its markup or attribute holds.
        if (el.hasAttribute("content"))
            return keepsLines ? el.getAttribute("content") : el.getAttribute("content").replace(LINE_BREAKS, " ");
        return convertElement(el, { treatNewlinesAsWhitespace: true, lineBreakIsSpace: !keepsLines });
    }

    function hasDescendantProperty(el, name) {
        var found = all(el, "[itemprop]");
        for (var i = 0; i < found.length; i++) {
            if (found[i].getAttribute("itemprop") === name)
                return true;
        }
        return false;
    }

    function collectProperties(el, object, depth) {
        if (depth > MAX_DEPTH * 6)
            return;
        for (var child = el.firstElementChild; child; child = child.nextElementSibling) {
            if (!child.hasAttribute("itemprop")) {
                collectProperties(child, object, depth + 1);
                continue;
            }
            var name = child.getAttribute("itemprop") || "unknown";
            if (child.hasAttribute("itemtype")) {
                var type = typeName(child.getAttribute("itemtype"));
                if (type === "Duration") {
                    addProperty(object, name, microdataContent(child));
                } else {
                    var nested = newObject(type);
                    collectProperties(child, nested, depth + 1);
                    addProperty(object, name, nested);
                }
                continue;
            }
            if (!hasDescendantProperty(child, name)) {
                var content = microdataContent(child, isIngredientKey(name));
                if ((name === "recipeInstructions" || isIngredientKey(name)) && /^H[1-6]$/.test(upper(child)))
                    content = "# " + content;
                addProperty(object, name, content);
            }
            collectProperties(child, object, depth + 1);
        }
    }

    function collectScopes(el, scopes, depth) {
        if (depth > MAX_DEPTH * 6)
            return scopes;
        for (var child = el.firstElementChild; child; child = child.nextElementSibling) {
            if (child.hasAttribute("itemtype")) {
                var object = newObject(typeName(child.getAttribute("itemtype")));
                collectProperties(child, object, depth + 1);
                scopes.push(object);
            } else {
                collectScopes(child, scopes, depth + 1);
            }
        }
        return scopes;
    }

    function readRdfa(el) {
        var parent = el.parentElement || el;
        var object = newObject("Recipe");
        ["name", "description", "cookTime", "prepTime", "totalTime", "yield", "recipeIngredient", "ingredients",
            "recipeInstructions", "image", "nutrition"].forEach(function (name) {
            var values = all(parent, "[property]").filter(function (found) {
                return found.getAttribute("property") === name;
            }).map(function (found) { return microdataContent(found, isIngredientKey(name)); });
            if (values.length)
                object[name] = values;
        });
        return object;
    }

    function readMicrodata() {
        var recipe = first(doc, "[itemtype$=\"/Recipe\"], [itemtype*=\"/Recipe \"]");
        if (recipe)
            return normalise(collectScopes(recipe.parentElement || doc, [], 0));
        var rdfa = first(doc, "*[vocab*=\"schema.org\"][typeof=\"Recipe\"]");
        if (rdfa)
            return normalise(readRdfa(rdfa));
        // Without item types or properties the walks below find nothing.
        var scopes = first(doc, "[itemtype]") ? collectScopes(doc, [], 0) : [];
        if (scopes.length)
            return normalise(scopes);
        // Properties outside any item are a recipe only where they name its parts: a page's own
        // name and description ("<meta itemprop=name>" in its head) are no recipe.
        var whole = newObject("Recipe");
        if (first(doc, "[itemprop]"))
            collectProperties(doc, whole, 0);
        var recipeParts = INGREDIENT_KEYS.concat(["recipeInstructions"]);
        var loose = normalise(recipeParts.some(function (key) { return key in whole; }) ? whole : null);
        loose.outsideItems = true;
        return loose;
    }

    // ---- Plug-in and site-rule readers ---------------------------------------------------

    function schemaLikeObject() {
        var object = { "@type": "Recipe" };
        ["url", "name", "description", "recipeIngredient", "recipeInstructions", "author",
            "recipeYield", "cookTime", "prepTime", "totalTime", "recipeCategory", "recipeCuisine",
            "suitableForDiet", "nutrition", "notes"].forEach(function (key) { object[key] = null; });
        return object;
    }

    function pluginTexts(selector) {
        var texts = [];
        all(doc, selector).forEach(function (el) {
            if (blank(innerText(el)))
                return;
            var text = convertElement(el, { treatNewlinesAsWhitespace: true });
            texts.push(hasClass(el, "wprm-recipe-group-name") ? "# " + text : text);
        });
        return texts.length ? texts : null;
    }

    function readPlugin() {
        var object = schemaLikeObject();
        object.notes = pluginTexts(".wprm-recipe-notes") || pluginTexts(".wprm-recipe-notes-container");
        object.recipeIngredient = pluginTexts(".wprm-recipe-ingredient, .wprm-recipe-ingredient-group-name");
        object.recipeInstructions = pluginTexts(".wprm-recipe-instruction");
        return normalise(object);
    }

    var RULES = {
        name: [
            { s: ".recipes-meta .recipes-meta-info h1" },
            { s: ".recipe-detail .recipe-showcase-title h2" },
            { s: ".recipe-header .headline__title" },
            { s: "#zlrecipe-title" },
            { s: ".ct-view-recipes .post-title" },
            { s: "#dish_detail .recipe-title, #dish_detail .recipe-subtitle", joined: " " }
        ],
        description: [
            { s: ".recipe-header .headline__lead" },
            { s: ".ct-view-recipes .description" },
            { s: "#dish_detail .whats-cooking p" }
        ],
        image: [
            { s: ".header .header-frame > div", background: true },
            { s: ".recipe-detail .recipe-showcase-image", image: true },
            { s: ".ct-view-recipes .post-img img", image: true }
        ],
        force_image: [
            { s: ".recipe-card .card-media picture img", image: true },
            { s: "div.hero-image-recipe > div.imagebg.mobile > img", image: true }
        ],
        totalTime: [
            { s: ".recipe-detail .recipe-info img[alt=\"Duration\"] + span" }
        ],
        yield: [
            { s: ".recipe-detail .recipe-info img[alt=\"Persons\"] + span" },
            { s: ".field-name-field-ilosc-porcji" },
            { s: "*[cs-content=\"activity.yield\"]" }
        ],
        notes: [
            { s: ".bb-recipe-additional-informations" },
            { s: ".gz-content-readmore" },
            { s: ".highlight-box__content.editor-content" },
            { s: ".recipe-note" },
            { s: "#recipe-tips" },
            { s: ".recipe-notes" },
            { s: ".steps__step__tip__text" },
            { s: ".PreparationList--hint" },
            { s: ".field-cook-notes" },
            { s: ".recipe__tips" },
            { s: ".Recipe__notes" },
            { s: ".tasty-recipes-notes .tasty-recipes-notes-body" },
            { s: "#main section.view-recipe .tips .step-container > p" },
            { s: ".field-name-field-wskazowki p" },
            { s: "div[class^=\"CooksNotesWrapper\"] > div > div > p" }
        ],
        recipeIngredient: [
            { s: ".recipe-ingredientlist > .heading--h3, .recipe-ingredientlist .recipe-ingredientlist__ingredient-wrapper", h: ".heading--h3" },
            { s: ".recipe-ingredients__recipe-list.is-active > .recipe-ingredients__title-ingredient, .recipe-ingredients__recipe-list.is-active > .recipe-ingredients__item", h: ".recipe-ingredients__title-ingredient" },
            { s: ".recipe-ingredients__sub-heading, .recipe-ingredients__list-item", h: ".recipe-ingredients__sub-heading" },
            { s: ".recipe-ingredients-section > ul > li.section-heading, .recipe-ingredients-section > ul > li > .ingredient-description", h: ".section-heading" },
            { s: ".recipe__list--ingredients > ul > li", h: ".recipe__list-subheading" },
            { s: ".recipe-ingredients > .recipe-ingredients__list > .recipe-ingredients__item > div", h: ".recipe-ingredients__ingredient-heading" },
            { s: ".recipes-contents > div + div h3, .recipes-contents li", h: ".recipes-contents h3" },
            { s: ".penci-recipe-ingredients p, .penci-recipe-ingredients li", h: ".penci-recipe-ingredients p" },
            { s: ".recipe-detail .recipe-leftcol .recipe-leftcol-list li" },
            { s: ".field-recipe-ingredients .field-name-field-ingredients ul li, .field-recipe-ingredients .field-name-field-ingredients p strong", h: "p strong" },
            { s: ".recipe-ingredient-group .ingredient__title, .recipe-ingredient-group .recipe-ingredient-group__title", h: ".recipe-ingredient-group__title" },
            { s: ".recipe-container .recipe__list .recipe-ingredients__item, .recipe-container .recipe__list .recipe-ingredients__subtitle", h: ".recipe-ingredients__subtitle" },
            { s: "#zlrecipe-container .ingredient, #zlrecipe-container .ingredient-label", h: ".ingredient-label" },
            { s: ".ct-view-recipes .cooking-ingredients li" },
            { s: ".tasty-recipes-ingredients > div li, .tasty-recipes-ingredients > div > p > strong", h: "p > strong" },
            { s: ".Recipe__ingredientsSection .Recipe__ingredientsGroupName, .Recipe__ingredientsSection .Recipe__ingredient", h: ".Recipe__ingredientsGroupName", spanIsSpace: true },
            { s: ".dish-detail__ingredient" },
            { s: ".lists fieldset .ingredient-list .ingredient-item .ingredient-label, .lists fieldset h3.ingredient-category", h: "h3.ingredient-category" },
            { s: "#main #recipe .recipe-ingredients table tr" },
            { s: "#main section.view-recipe #ingredient-section .step-container p.h5, #main section.view-recipe #ingredient-section .step-container li[itemprop=\"recipeIngredient\"]", h: "p.h5" },
            { s: ".field-name-field-skladniki ul > li, .field-name-field-skladniki div.wyroznione", h: "div.wyroznione" },
            { s: ".recipe-container > .recipe-ingredients > ul.recipe-division > li, .recipe-container > .recipe-ingredients > p", h: ".recipe-ingredients > p" },
            { s: ".mntl-structured-ingredients__list-item, .mntl-structured-ingredients__list-heading", h: ".mntl-structured-ingredients__list-heading", spanIsSpace: true },
            { s: "body > div > main > article > div > aside > div > ul.ingredients > li, body > div > main > article > div > aside > div > h3", h: "h3" },
            { s: ".ingredients-wrapper cs-ingredients cs-ingredient" },
            { s: "div[data-testid=\"IngredientList\"] > div > div, div[data-testid=\"IngredientList\"] > div > h3", h: "h3", prepend: "p" },
            { s: "section.recipe > aside.recipe__ingredients > div.ingredients-list div.ingredient-section > ul > li, section.recipe > aside.recipe__ingredients > div.ingredients-list div.ingredient-section > p", h: "div > p" }
        ],
        recipeInstructions: [
            { s: ".recipe-method .step-content" },
            { s: ".directions > .directions-body .direction-title, .directions > .directions-body .direction-lists ol li", h: ".direction-title" },
            { s: ".recipe-steps h3, .recipe-steps li", h: ".recipe-steps h3" },
            { s: ".recipe-detail ol.recipe-leftcol-list li" },
            { s: ".e-instructions" },
            { s: ".recipe-instructions-headnote .recipe-instructions-headnote__body > p, .recipe-instructions__list .recipe-instruction__content > p" },
            { s: ".recipe-container .recipe__list .recipe-steps__item" },
            { s: "#zlrecipe-container .instruction, #zlrecipe-container .instruction-label", h: ".instruction-label" },
            { s: ".ct-view-recipes .method li" },
            { s: ".Recipe__instructions" },
            { s: ".dish-step__body .dish-step__body-heading, .dish-step__body .dish-step__body-text", h: ".dish-step__body .dish-step__body-heading" },
            { s: ".instruction-list .instruction-item .master-step" },
            { s: ".field-name-field-przygotowanie ul > li, .field-name-field-przygotowanie div.wyroznione", h: "div.wyroznione" },
            { s: ".recipe-container > .recipe-instructions > div > ol.recipe-division > li" },
            { s: "cs-steps .step-contents-container:has(> .step-contents-title > .step-number) .step-contents-wrapper *[cs-content=\"csStep.step.directions\"] > .paragraph-content, cs-steps .step-contents-container .step-contents-title > .step-number + span", h: ".step-contents-title > span", needsHas: true }
        ],
        force_recipeInstructions: [
            { s: ".c-recipe-details-section .c-recipe-step .c-recipe-step__header .c-recipe-step__title, .c-recipe-details-section .c-recipe-step > p", h: ".c-recipe-step__title" },
            { s: "#main section.view-recipe .steps #preparationSteps .steps-list h5[itemprop=\"name\"], #main section.view-recipe .steps #preparationSteps .steps-list div[itemprop=\"itemListElement\"] span[itemprop=\"text\"]", h: "h5[itemprop=\"name\"]", disableBlocks: false, blocks: ["BR", "LI"] },
            { s: ".recipe-page #steps .cooking-steps-card" },
            { s: ".recipe__steps.mntl-block .recipe__steps-content > ol > li, .recipe__steps.mntl-block .recipe__steps-content > h3", h: ".recipe__steps.mntl-block .recipe__steps-content > h3" },
            { s: "div[data-testid=\"InstructionsWrapper\"] > ol > li > p, div[data-testid=\"InstructionsWrapper\"] > ol > li > h3", h: "h3" }
        ]
    };

    function imageRule(rule) {
        var sources = [];
        all(doc, rule.s).forEach(function (el) {
            var source = imageSource(el);
            if (source)
                sources.push(source);
        });
        return sources;
    }

    function backgroundRule(rule) {
        var sources = [];
        all(doc, rule.s).forEach(function (el) {
            var value = inlineStyle(el, "backgroundImage") || str(el.style && el.style.backgroundImage);
            var address = value.slice(4, -1).replace(/["']/g, "");
            if (address.indexOf("http") === 0)
                sources.push(address);
        });
        return sources;
    }

    function textRule(rule) {
        var matched = all(doc, rule.s);
        var disableBlocks = rule.disableBlocks !== undefined ? rule.disableBlocks : matched.length > 1;
        var texts = [];
        matched.forEach(function (el) {
            if (blank(innerText(el)))
                return;
            var text;
            if (rule.h && matches(el, rule.h)) {
                text = "# " + convertElement(el, { treatNewlinesAsWhitespace: true, disableBlocks: disableBlocks });
            } else {
                var options = {
                    treatNewlinesAsWhitespace: true, disableBlocks: disableBlocks,
                    blocks: rule.blocks, spanIsSpace: rule.spanIsSpace
                };
                text = convertElement(el, options);
                var previous = el.previousElementSibling;
                if (rule.prepend && previous && matches(previous, rule.prepend))
                    text = convertElement(previous, options) + " " + text;
            }
            texts.push(text);
        });
        if (rule.joined !== undefined && texts.length)
            texts = [texts.join(rule.joined)];
        return texts;
    }

    // The class names and ids the document uses, gathered once: a rule whose every selector
    // names a class or id the page lacks cannot match, and is not run over the page.
    // In quirks mode class and id selectors ignore case, so the names are compared so too.
    var documentNames = null;
    var quirks = doc.compatMode === "BackCompat";

    function nameKey(name) { return quirks ? name.toLowerCase() : name; }

    function addNames(names, list) {
        list.split(/[\t\n\f\r ]+/).forEach(function (name) {
            if (name)
                names[nameKey(name)] = true;
        });
    }

    function namesOfDocument() {
        if (documentNames)
            return documentNames;
        documentNames = { classes: Object.create(null), ids: Object.create(null) };
        // The names may come with the document, read from its markup: every one the document
        // has is among them (ids split at spaces, which only adds names no selector can ask
        // for), and with them the names of the attributes its elements carry.
        var given = doc.pantry_names;
        if (given && typeof given.classes === "string" && typeof given.ids === "string") {
            addNames(documentNames.classes, given.classes);
            addNames(documentNames.ids, given.ids);
            if (typeof given.attributes === "string") {
                documentNames.attributes = Object.create(null);
                given.attributes.toLowerCase().split(" ").forEach(function (name) {
                    if (name)
                        documentNames.attributes[name] = true;
                });
            }
            return documentNames;
        }
        // Pages repeat the same class attribute on many elements: each distinct one is split
        // once, and reading the attribute spares the engine a token list per element.
        var seen = Object.create(null);
        var elements = all(doc, "[class], [id]");
        for (var i = 0; i < elements.length; i++) {
            var classes = elements[i].getAttribute("class");
            if (classes && !seen[classes]) {
                seen[classes] = true;
                addNames(documentNames.classes, classes);
            }
            var id = elements[i].getAttribute("id");
            if (id)
                documentNames.ids[nameKey(id)] = true;
        }
        return documentNames;
    }

    function mayMatch(selector) {
        var known = namesOfDocument();
        return selector.split(",").some(function (alternative) {
            var tokens = alternative.replace(/\[[^\]]*\]|\([^)]*\)/g, " ").match(/[.#][A-Za-z0-9_-]+/g) || [];
            return tokens.every(function (token) {
                var name = nameKey(token.slice(1));
                return token.charAt(0) === "." ? known.classes[name] : known.ids[name];
            }) && (!known.attributes || attributesMayMatch(alternative, known));
        });
    }

    // Whether the page has every attribute the selector asks for, and for a class attribute
    // asked for by its value, a class holding that value. Names and values compare without
    // case; a selector that negates asks for nothing that can be told so.
    function attributesMayMatch(alternative, known) {
        if (/:not\(/i.test(alternative))
            return true;
        return (alternative.match(/\[[^\]]*\]/g) || []).every(function (attribute) {
            var parts = /^\[\s*([^\s~|^$*=\]]+)\s*(?:[~|^$*]?=\s*["']?([^"'\]]*))?/.exec(attribute);
            if (!parts)
                return true;
            var name = parts[1].toLowerCase();
            var value = (parts[2] || "").toLowerCase();
            if (name === "class" && value && !/\s/.test(value)) {
                return Object.keys(known.classes).some(function (present) {
                    return present.toLowerCase().indexOf(value) >= 0;
                });
            }
            return !!known.attributes[name];
        });
    }

    function applyRules(rules) {
        for (var i = 0; i < rules.length; i++) {
            var rule = rules[i];
            if ((rule.needsHas && !supportsHas) || !mayMatch(rule.s))
                continue;
            var found = rule.image ? imageRule(rule) : rule.background ? backgroundRule(rule) : textRule(rule);
            if (found.length)
                return found;
        }
        return null;
    }

    function readSiteRules() {
        var object = schemaLikeObject();
        Object.keys(RULES).forEach(function (key) {
            object[key] = applyRules(RULES[key]);
        });
        return normalise(object);
    }

    // ---- Text blocks ---------------------------------------------------------------------

    var IGNORED_TAGS = {
        script: true, noscript: true, meta: true, link: true, frame: true, iframe: true,
        form: true, style: true, img: true, picture: true, video: true, embed: true,
        object: true, nav: true, footer: true, svg: true, button: true, input: true,
        select: true, figure: true, figcaption: true, address: true, tfoot: true, cnx: true
    };
    var LINEBREAK = "{{linebreak}}";
    // No recipe page has this many text blocks; a page that has them would only keep the
    // classifiers busy, so the walk stops there.
    var MAX_ITEMS = 5000;

    function classesOf(el) {
        return str(el.getAttribute ? el.getAttribute("class") : "");
    }

    function skippedContainer(el) {
        var classes = classesOf(el).toLowerCase();
        return classes.indexOf("comment") >= 0 || classes.indexOf("outbrain") >= 0;
    }

    // Page furniture the classifiers would take for recipe text: menus and breadcrumbs
    // wherever they are, and site headers and sidebars outside the article.
    var MENU_NAMES = /(^|[\s_-])(breadcrumbs?|menu|navbar|navigation|nav)([\s_-]|$)/i;
    var MENU_ROLES = { navigation: true, menu: true, menubar: true };
    var OUTER_ROLES = { banner: true, complementary: true, contentinfo: true };
    // The same parts of a page built from plain elements, by their usual class or id.
    var OUTER_NAMES = /^(footer|site-footer|page-footer|sidebar|site-header|masthead|widget-area|secondary)$/i;

    function outerByName(el) {
        if (OUTER_NAMES.test(str(el.getAttribute("id"))))
            return true;
        return classesOf(el).split(/\s+/).some(function (name) { return OUTER_NAMES.test(name); });
    }

    // Boxes that are never the recipe, wherever they sit, told by a word of their class, id or
    // label ("cookie-consent", "usa-banner", "widget-area", "related-recipes", "ad-slot").
    var BOX_WORDS = /^(banner|cookies?|consent|gdpr|newsletter|subscribe|share|sharing|social|related|popular|trending|sidebar|promo|ads?|advert|advertisement|comments?|respond|disqus)$/i;
    var BOX_ROLES = { dialog: true, alertdialog: true, search: true };

    // Layout names hold the whole page ("has-sidebar", "content-sidebar-wrap"), and a box
    // that holds the page's main heading or a recipe's section heading is the recipe's.
    var LAYOUT_WORDS = /^(has|with|no|wrap|wrapper|container|layout|content|page|main|body|grid|row|col|columns?|left|right|enabled)$/i;
    var RECIPE_HEADING = /^(ingredients|ingr\u00e9dients|ingredienti|ingredientes|ingredi\u00ebnten|zutaten|method|directions|instructions|preparation|pr\u00e9paration|zubereitung|preparazione|bereiding)\s*:?$/i;

    // "1 onion", "40g grated cheddar", "\u00BD tsp salt": a number and then a word.
    var STARTS_WITH_AMOUNT = /^(\d+([.,\/]\d+)?|\d*\s?[\u00BC-\u00BE\u2150-\u215E])(\s?[-\u2013]\s?\d+([.,\/]\d+)?)?\s?\p{L}/u;
    // An ingredient is a short line, and a list of them is a few lines at least.
    var INGREDIENT_LINE_LENGTH = 80;
    var INGREDIENT_LIST_LENGTH = 3;

    // Whether the text blocks of a box or column beside the article hold a part of the recipe,
    // whatever the box is named: a recipe's section heading, or a list of ingredients, which
    // reads as one by its amounts whatever its title ("Shopping list"). A run of blocks of one
    // element path is one list; links are not ("15 Minute Pasta" in a list of dishes).
    function holdsRecipePart(blocks) {
        var lines = 0;
        var amounts = 0;
        for (var i = 0; i < blocks.length; i++) {
            var block = blocks[i];
            if (block.links)
                continue;
            if (RECIPE_HEADING.test(block.text))
                return true;
            if (i > 0 && blocks[i - 1].path !== block.path)
                lines = amounts = 0;
            block.text.split("\n").forEach(function (line) {
                lines++;
                if (line.length <= INGREDIENT_LINE_LENGTH && STARTS_WITH_AMOUNT.test(line))
                    amounts++;
            });
            if (amounts >= INGREDIENT_LIST_LENGTH && amounts * 2 > lines)
                return true;
        }
        return false;
    }

    function boxName(name) {
        var words = name.split(/[_-]+/);
        return words.some(function (word) { return BOX_WORDS.test(word); })
            && !words.some(function (word) { return LAYOUT_WORDS.test(word); });
    }

    function boxByName(el) {
        var names = classesOf(el).split(/\s+/).concat([str(el.getAttribute("id"))],
            str(el.getAttribute("aria-label")).split(/\s+/));
        return names.some(boxName);
    }

    // What the walk does with an element: takes it, leaves it out, or takes it only when its
    // blocks hold a part of the recipe.
    var TAKEN = 0;
    var LEFT_OUT = 1;
    var BESIDE = 2;

    function clutter(el, path) {
        var tag = lower(el);
        var role = str(el.getAttribute("role")).toLowerCase();
        if (MENU_ROLES[role] || BOX_ROLES[role] || MENU_NAMES.test(classesOf(el))
            || MENU_NAMES.test(str(el.getAttribute("id")))
            || /breadcrumb/i.test(classesOf(el) + " " + str(el.getAttribute("aria-label")))
            || /\/BreadcrumbList$/.test(str(el.getAttribute("itemtype"))))
            return LEFT_OUT;
        if ((tag === "header" || tag === "aside" || OUTER_ROLES[role] || outerByName(el))
            && !/\/(article|main)(\/|$)/.test(path))
            return BESIDE;
        if (boxByName(el))
            return first(el, "h1") ? TAKEN : BESIDE;
        return TAKEN;
    }

    // Label and value pairs of a recipe's info box ("Cook Time 30 minutes", "Makes" over
    // "12"): the record has fields of its own for them.
    var INFO_LABEL_NAMES = "(makes|serves|servings|yields?|prep( time)?|preparation time|cook(ing)? time|bake time|"
        + "total( time)?|ready in|active time|difficulty|level|course|cuisine|calories|rating|"
        + "portionen|zubereitungszeit|kochzeit|backzeit|gesamtzeit|arbeitszeit|ruhezeit|schwierigkeit(sgrad)?|"
        + "kalorien|personnes|temps de (pr\u00e9paration|cuisson|repos)|cuisson|temps total|difficult\u00e9|"
        + "porzioni|dosi( per)?|tempo di (preparazione|cottura)|cottura|difficolt\u00e0)(\\s*:|\\s|$)";
    var INFO_LABELS = new RegExp("^" + INFO_LABEL_NAMES, "i");
    var INFO_LABELS_ANYWHERE = new RegExp("(^|\\s)" + INFO_LABEL_NAMES, "gi");

    // Pairs side by side on one line, as a row of the info box reads: "Prep Time 15 mins Cook
    // Time 30 mins Servings 4". Each value is short, and a number or follows a colon.
    // The pairs of such a row, or none when the line is no such row.
    function infoPairRow(line) {
        var labels = [];
        var match;
        INFO_LABELS_ANYWHERE.lastIndex = 0;
        while ((match = INFO_LABELS_ANYWHERE.exec(line))) {
            labels.push({ start: match.index, end: match.index + match[0].length, colon: /:\s*$/.test(match[0]),
                name: match[2] });
        }
        if (labels.length < 2 || labels[0].start !== 0)
            return null;
        var pairs = labels.map(function (label, i) {
            var end = i + 1 < labels.length ? labels[i + 1].start : line.length;
            return { label: label.name, value: line.slice(label.end, end).trim() };
        });
        return pairs.every(function (pair, i) {
            return pair.value.length > 0 && pair.value.length <= 25 && (labels[i].colon || /\d/.test(pair.value));
        }) ? pairs : null;
    }

    // The info box's pairs that the walk leaves out of the text blocks, for the fields they fill.
    var infoPairs = [];

    function noteInfoPair(label, value) {
        infoPairs.push({ label: label.toLowerCase(), value: value.trim() });
    }

    function withoutInfoPairs(text) {
        var lines = text.split("\n");
        var kept = [];
        for (var i = 0; i < lines.length; i++) {
            var line = lines[i];
            var label = INFO_LABELS.exec(line);
            if (!label) {
                kept.push(line);
                continue;
            }
            var row = infoPairRow(line);
            if (row) {
                row.forEach(function (pair) { noteInfoPair(pair.label, pair.value); });
                continue;
            }
            var value = line.slice(label[0].length).trim();
            if (!value && i + 1 < lines.length && lines[i + 1].length <= 25 && /\d/.test(lines[i + 1])) {
                noteInfoPair(label[1], lines[++i]);
                continue;
            }
            var paired = /:\s*$/.test(label[0]) || /\d/.test(value);
            if (value && (line.length > 40 || !paired))
                kept.push(line);
            else if (!value)
                kept.push(line);
            else
                noteInfoPair(label[1], value);
        }
        return kept.join("\n");
    }

    // An info label that is a block of its own ("Prep Time"), with its value in the next
    // block ("20 minutes").
    function withoutInfoLabelItems(items) {
        var kept = [];
        for (var i = 0; i < items.length; i++) {
            var label = INFO_LABELS.exec(items[i].text);
            if (label && !items[i].text.slice(label[0].length).trim()) {
                var next = items[i + 1];
                if (next && next.text.length <= 25 && /\d/.test(next.text))
                    noteInfoPair(label[1], items[++i].text);
                continue;
            }
            kept.push(items[i]);
        }
        return kept;
    }

    // Runs of links with no number among them: menus, tag lists, "Back | Products | Home",
    // and trails of a few short names most of which are links ("Home » Cakes » Lemon Cake").
    var TRAIL_SEPARATORS = /\s*[|\u00BB\u203A>\/]\s*/;

    function mostlyLinks(text, linkCharacters) {
        if (/\d/.test(text))
            return false;
        var characters = text.replace(/\s+/g, "").length;
        if (characters > 0 && linkCharacters / characters >= 0.7)
            return true;
        var parts = text.split(TRAIL_SEPARATORS);
        if (parts.length < 3 || text.indexOf("\n") >= 0)
            return false;
        var named = 0;
        for (var i = 0; i < parts.length; i++) {
            if (!parts[i] || parts[i].length > 30)
                return false;
            named += parts[i].replace(/\s+/g, "").length;
        }
        return linkCharacters / named >= 0.5;
    }

    var ALWAYS_BLOCKS = { LI: true, DD: true, TR: true, TBODY: true, THEAD: true, UL: true, OL: true, DL: true, TABLE: true };

    function isBlock(node) {
        if (!isElement(node))
            return false;
        if (typeof node.__BLOCK__ === "boolean")
            return node.__BLOCK__;
        var value = computeBlock(node);
        node.__BLOCK__ = value;
        return value;
    }

    function computeBlock(el) {
        var tag = upper(el);
        if (tag === "BR" || tag === "HR")
            return true;
        var parent = el.parentElement;
        var parentTag = parent ? upper(parent) : "";
        if (parentTag === "OL" || parentTag === "UL")
            return true;
        if (ALWAYS_BLOCKS[tag])
            return true;
        if (tag === "TD")
            return false;
        if (tag.charAt(0) !== "H" && parent && style(parent, "display") === "flex")
            return false;
        if (!blockDisplay(style(el, "display")))
            return false;
        var float = style(el, "float");
        if (float === "left" || float === "right" || (parentTag === "TD" && !layoutCell(parent)))
            return false;
        // The element is its parent's only element child; asked through its siblings, which
        // costs nothing, where counting the parent's children costs a walk over all of them.
        if (parent && !el.previousElementSibling && !el.nextElementSibling && style(parent, "display") === "inline")
            return false;
        return true;
    }

    // A cell that lays out part of a page rather than holding a value of a table: it has
    // headings, lists or tables, or several paragraphs.
    function layoutCell(td) {
        if (typeof td.__LAYOUT__ === "boolean")
            return td.__LAYOUT__;
        var paragraphs = 0;
        for (var child = td.firstElementChild; child; child = child.nextElementSibling) {
            var tag = upper(child);
            if (tag === "P" || tag === "DIV")
                paragraphs++;
        }
        td.__LAYOUT__ = paragraphs >= 2 || !!first(td, "h1, h2, h3, h4, h5, h6, ul, ol, table");
        return td.__LAYOUT__;
    }

    function isBlockContainer(node) {
        if (!isElement(node))
            return false;
        if (typeof node.__BLOCK_R__ === "boolean")
            return node.__BLOCK_R__;
        var value = computeBlockContainer(node);
        node.__BLOCK_R__ = value;
        return value;
    }

    function computeBlockContainer(el) {
        var tag = upper(el);
        if (tag === "HR" || tag === "BR")
            return false;
        if ((tag === "DD" || tag === "DT" || tag === "LI") && !first(el, "ul, ol, dl"))
            return false;
        if (tag === "THEAD")
            return false;
        if (tag === "TR") {
            for (var cell = el.firstElementChild; cell; cell = cell.nextElementSibling) {
                if (upper(cell) === "TD" && layoutCell(cell))
                    return true;
            }
            return false;
        }
        if (isBlock(el))
            return true;
        for (var child = el.firstElementChild; child; child = child.nextElementSibling) {
            if (isBlockContainer(child))
                return true;
        }
        return false;
    }

    // Runs of text are put together with a join of their own rather than a space: a space the
    // page writes stays ("tournante !", "180 \u00B0C ;" in French), while the join left before
    // the punctuation that followed an inline element goes ("1 medium carrot , peeled").
    var JOIN = "\u0001";
    var TEXT_BREAKS = /[\r\n\u000B\u000C\u0085\u2028\u2029\u0001]+/g;

    function runText(node) {
        if (isText(node))
            return JOIN + str(node.nodeValue).replace(TEXT_BREAKS, " ") + JOIN;
        if (!isElement(node))
            return JOIN;
        if (style(node, "display") === "none")
            return JOIN;
        var tag = upper(node);
        if (tag === "BR" || tag === "HR")
            return LINEBREAK;
        if (IGNORED_TAGS[lower(node)])
            return JOIN;
        var separator = isBlock(node) ? "\n" : JOIN;
        var text = "";
        for (var child = node.firstChild; child; child = child.nextSibling)
            text += runText(child);
        if (tag === "A")
            runLinkCharacters += text.split(LINEBREAK).join("").replace(/[\s\u0001]+/g, "").length;
        return separator + text + separator;
    }

    var runLinkCharacters = 0;

    var EDGE_MARKS = /^[,\s\u0085\u0001·□▢•●\-–\u00AD\u200B-\u200D\u2060\uFEFF]+|[,\s\u0085\u0001·□▢•●\-–\u00AD\u200B-\u200D\u2060\uFEFF]+$/g;
    // A run of spaces and joins that holds a space, and the joins left alone.
    var SPACED_RUN = /\u0001*[^\S\n](?:[^\S\n]|\u0001)*/g;
    var JOINS = /\u0001+/g;
    var JOIN_BEFORE_MARK = /\u0001([,.;!?)])(?=[\s,.;!?)\u0001]|$)/g;
    var SPACE_AFTER_PARENTHESIS = /\( +/g;

    function cleanBlock(text) {
        var collapsed = text.replace(BREAKING_RUN, "\n").replace(SPACED_RUN, " ").replace(JOINS, JOIN);
        var lines = collapsed.split("\n").map(function (line) {
            return line.replace(EDGE_MARKS, "").replace(JOIN_BEFORE_MARK, "$1").replace(JOINS, " ")
                .replace(SPACE_AFTER_PARENTHESIS, "(");
        }).filter(function (line) { return line.length > 0; });
        return lines.join("\n").trim();
    }

    // A unit alone is the label of a column of amounts ("KG" over "8.000"), no text of its own.
    var UNIT_ALONE = new RegExp("^(g|gr|grams?|gramm|kg|kilos?|kilograms?|mg|ml|cl|dl|l|lt|litres?|liters?|oz|ounces?|"
        + "lbs?|pounds?|tsp|tbsp|teaspoons?|tablespoons?|cups?)\\.?$", "i");

    // A section's heading may be a link that opens its panel ("Method" over a tab). A link
    // named as a heading the page has anyway jumps to it ("Jump to: Ingredients").
    var headingNames = null;

    function linkedSectionHeading(text) {
        if (!RECIPE_HEADING.test(text))
            return false;
        if (!headingNames) {
            headingNames = all(doc, "h1, h2, h3, h4, h5, h6").map(function (heading) {
                return str(heading.textContent).replace(/[\s:]+/g, " ").trim().toLowerCase();
            });
        }
        return headingNames.indexOf(text.replace(/[\s:]+/g, " ").trim().toLowerCase()) < 0;
    }

    function collectBlocks(body) {
        var items = [];

        function flush(pending, el, path, linkCharacters) {
            var cleaned = cleanBlock(pending);
            var text = cleaned.split(LINEBREAK).join("");
            if (!cleaned || (mostlyLinks(text, linkCharacters) && !linkedSectionHeading(text)))
                return;
            var links = linkCharacters * 2 >= text.replace(/\s+/g, "").length;
            var group = [];
            function emit() {
                var text = amountsJoined(cleanBlock(withoutInfoPairs(cleanBlock(group.join("\n")))).split("\n")).join("\n");
                if (text && !UNIT_ALONE.test(text) && items.length < MAX_ITEMS)
                    items.push({ path: path, text: text, classes: classesOf(el), links: links });
                group = [];
            }
            cleaned.split(LINEBREAK).forEach(function (part) {
                if (!blank(part))
                    group.push(part);
                else if (group.length)
                    emit();
            });
            if (group.length)
                emit();
        }

        function allowedChild(el, child) {
            var tag = upper(el);
            var childTag = upper(child);
            if ((tag === "UL" || tag === "OL") && el.__HAS_ITEMS__)
                return childTag === "LI";
            if (tag === "DL" && el.__HAS_ITEMS__)
                return childTag === "DD";
            return true;
        }

        // A box beside the article is walked on its own, and its blocks are kept when they
        // hold a part of the recipe; what the walk noted from it goes otherwise.
        function walkBeside(el, parentPath) {
            var outside = items;
            var notedPairs = infoPairs.length;
            items = [];
            walk(el, parentPath, true);
            var inside = items;
            items = outside;
            if (!holdsRecipePart(inside)) {
                infoPairs.length = notedPairs;
                return;
            }
            for (var i = 0; i < inside.length && items.length < MAX_ITEMS; i++)
                items.push(inside[i]);
        }

        function walk(el, parentPath, judged) {
            if (items.length >= MAX_ITEMS || IGNORED_TAGS[lower(el)] || skippedContainer(el))
                return;
            var path = parentPath === undefined ? "/body" : parentPath + "/" + lower(el);
            if (parentPath !== undefined && !judged) {
                var kind = clutter(el, path);
                if (kind === LEFT_OUT)
                    return;
                if (kind === BESIDE) {
                    walkBeside(el, parentPath);
                    return;
                }
            }
            var tag = upper(el);
            if (tag === "UL" || tag === "OL" || tag === "DL") {
                var wanted = tag === "DL" ? "DD" : "LI";
                el.__HAS_ITEMS__ = false;
                for (var item = el.firstElementChild; item; item = item.nextElementSibling) {
                    if (upper(item) === wanted)
                        el.__HAS_ITEMS__ = true;
                }
            }
            var pending = "";
            var pendingLinks = 0;
            for (var child = el.firstChild; child && items.length < MAX_ITEMS; child = child.nextSibling) {
                if (isText(child)) {
                    pending += runText(child);
                } else if (isElement(child)) {
                    if (!allowedChild(el, child))
                        continue;
                    if (isBlockContainer(child)) {
                        flush(pending, el, path, pendingLinks);
                        pending = "";
                        pendingLinks = 0;
                        walk(child, path);
                    } else {
                        var before = runLinkCharacters;
                        pending += runText(child);
                        pendingLinks += runLinkCharacters - before;
                    }
                }
            }
            flush(pending, el, path, pendingLinks);
        }

        if (body)
            walk(body, undefined);
        return withoutInfoLabelItems(items);
    }

    // ---- Assembly ------------------------------------------------------------------------

    // Half a character (one cut in two, or a "\ud83d" of JSON) is no text the host can take:
    // it stands as the replacement character, and the text around it stays as it is.
    var SURROGATE = /[\uD800-\uDFFF]/;
    var LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

    function wellFormed(text) {
        return SURROGATE.test(text) ? text.replace(LONE_SURROGATE, "\uFFFD") : text;
    }

    function entries(list, keys) {
        // Only plain string values cross to the host, and only entries that hold the key
        // their field requires (the first one named).
        return (list || []).filter(function (entry) {
            return typeof entry[keys[0]] === "string";
        }).map(function (entry) {
            var out = {};
            keys.forEach(function (key) {
                if (typeof entry[key] === "string")
                    out[key] = wellFormed(entry[key]);
            });
            return out;
        });
    }

    function texts(list) { return entries(list, ["text"]); }
    function links(list) { return entries(list, ["url", "text"]); }

    function has(list) { return !!(list && list.length); }

    function firstWith(readers, field) {
        for (var i = 0; i < readers.length; i++) {
            if (has(readers[i][field]))
                return readers[i][field];
        }
        return null;
    }

    function metaContent(selector) {
        var el = first(doc, selector);
        return el && el.hasAttribute("content") ? str(el.getAttribute("content")) : null;
    }

    function guarded(reader) {
        try {
            return reader();
        } catch (e) {
            return normalise(null);
        }
    }

    // A recipe is whole when the record keeps at least two of its ingredients and one of its
    // steps. The record cleans what the script sends before it judges, so only lines that
    // survive that cleaning count here: a line the record may drop (a teaser ending in "...",
    // a step label, a heading, a number alone, a line of two characters) counts for nothing.
    var DECORATION_EDGES = /^[\s\u0085\u00B7\u25A1\u25A2\u2022<>\-\u2013]+|[\s\u0085\u00B7\u25A1\u25A2\u2022<>\-\u2013]+$/g;
    var STEP_LABEL = /^[\s#]*(?:\d+\s*[.):]?\s*)?(?:step|stap|schritt|instruction|\u00E9tape|etape|passo|paso|fase|trin|steg|vaihe)(?:\s*\d+(?:\s*(?:of|von|sur|di|de|van|af|av|\/)\s*\d+)?)?[\s.:)]*$/i;
    var LEADING_NUMBERING = /^[0-9.,)\-\u2013:\/|\\\u2022\u00B7]+/;

    function lastingIngredient(entry) {
        return entry.text.replace(DECORATION_EDGES, "").length > 0;
    }

    function lastingStep(entry) {
        var line = entry.text.replace(DECORATION_EDGES, "");
        if (line.charAt(0) === "#" || /(\.\.\.|:)$/.test(line) || Array.from(line.replace(/\p{M}/gu, "")).length < 3)
            return false;
        if (STEP_LABEL.test(line))
            return false;
        return /[^\s0-9]/.test(line.replace(LEADING_NUMBERING, ""));
    }

    function complete(ingredients, instructions) {
        return (ingredients || []).filter(lastingIngredient).length >= 2 && (instructions || []).some(lastingStep);
    }

    var jsonLd = guarded(readJsonLd);
    var microdata = guarded(readMicrodata);
    var plugin = guarded(readPlugin);
    var siteRules = guarded(readSiteRules);
    var common = [jsonLd, microdata, plugin, siteRules];
    var named = [siteRules, jsonLd, microdata, plugin];

    function commonField(field) { return firstWith(common, field) || []; }

    // Properties outside any item are loose words of the page: they never stand in for a
    // structured recipe that gives the whole of it, whose lines may be longer or fewer.
    var looseBesideWhole = microdata.outsideItems === true && complete(jsonLd.ingredients, jsonLd.instructions);

    var AMOUNT = /[0-9\u00BC-\u00BE\u2150-\u215E]/;
    var NON_WORD = /[^\p{L}\p{N}]+/u;
    // How far apart the same ingredient may stand in two lists of it: a line or two that one
    // list has and the other lacks, such as a heading.
    var NAME_LOOKAHEAD = 3;

    // The lines of a list other than its headings, each as the words it holds.
    function lineWords(list) {
        return list.filter(function (entry) { return entry.text.charAt(0) !== "#"; }).map(function (entry) {
            return entry.text.toLowerCase().split(NON_WORD).filter(Boolean);
        });
    }

    // A list of the names alone ("kyllingfileter") of another list's lines ("600 g
    // kyllingfileter"): a page's markup around the names of the list it shows, each amount in
    // an element of its own. No line of it holds an amount, and most of its lines have, in
    // order, all their words in a line of the other that holds one.
    function namesAloneOf(list, other) {
        var names = lineWords(list);
        if (!names.length || names.some(function (words) { return AMOUNT.test(words.join(" ")); }))
            return false;
        var lines = lineWords(other).map(function (words) {
            return AMOUNT.test(words.join(" ")) ? new Set(words) : new Set();
        });
        var found = 0;
        var next = 0;
        names.forEach(function (name) {
            for (var k = next; name.length && k < Math.min(lines.length, next + NAME_LOOKAHEAD); k++) {
                if (name.every(function (word) { return lines[k].has(word); })) {
                    found++;
                    next = k + 1;
                    return;
                }
            }
        });
        return found * 2 > names.length;
    }

    function ingredients() {
        var readers = [siteRules, plugin, microdata, jsonLd].filter(function (reader) {
            return !(reader === microdata && looseBesideWhole);
        });
        var lists = readers.map(function (reader) { return reader.ingredients || []; });
        var best = [];
        lists.forEach(function (list) {
            if (list.length > best.length && !lists.some(function (other) { return namesAloneOf(list, other); }))
                best = list;
        });
        return best;
    }

    function instructions() {
        if (has(siteRules.force_instructions))
            return siteRules.force_instructions;
        var ruled = siteRules.instructions || [];
        var ld = jsonLd.instructions || [];
        if (ruled.length > 1 && ld.length <= 1)
            return ruled;
        return commonField("instructions");
    }

    function title() {
        var found = firstWith(named, "title");
        if (found)
            return [{ text: withoutSiteNamePart(found[0].text) }].concat(found.slice(1));
        var og = metaContent("meta[property=\"og:title\"]");
        if (og !== null && og.length > 5)
            return [{ text: withoutSiteName(convertHtml(og, false, false)) }];
        return [{ text: withoutSiteName(convertHtml(str(doc.title), false, false)) }];
    }

    // Names compare without case, spaces and punctuation, and a name written as a domain
    // ("www.CookingSite.com") without its "www." and its suffix.
    function comparableName(text) {
        var name = text.trim().toLowerCase().replace(/^www\./, "");
        if (/^[^\s\/]+\.[a-z]{2,}$/.test(name))
            name = name.replace(/(\.[a-z]{2,3})?\.[a-z]{2,}$/, "");
        return name.replace(/[^0-9a-z\u00C0-\uFFFF]+/g, "");
    }

    // The names a page's site goes by: its og:site_name and application name, the name of the
    // web site or publisher its JSON-LD describes, the text of its link home, and the labels of
    // its host name.
    function siteNames() {
        var names = [];
        ["meta[property=\"og:site_name\"]", "meta[name=\"application-name\"]",
            "meta[name=\"apple-mobile-web-app-title\"]"].forEach(function (selector) {
            var declared = metaContent(selector);
            if (declared)
                names.push(comparableName(declared));
        });
        jsonLdSiteNames().forEach(function (name) { names.push(comparableName(name)); });
        var link = documentLink();
        var origin = (/^[a-z][a-z0-9+.-]*:\/\/[^\/?#]+/i.exec(link) || [""])[0];
        var home = "a[href=\"/\"]" + (origin ? ", a[href=\"" + origin + "/\"], a[href=\"" + origin + "\"]" : "");
        all(doc, home).forEach(function (a) {
            var text = str(a.textContent).trim();
            if (text && text.length <= 60)
                names.push(comparableName(text));
        });
        var host = (/^[a-z][a-z0-9+.-]*:\/\/([^\/?#:]+)/i.exec(link) || [])[1] || "";
        var labels = host.toLowerCase().replace(/^www\./, "").split(".");
        labels.slice(0, -1).forEach(function (label) { names.push(comparableName(label)); });
        if (labels.length > 1)
            names.push(comparableName(labels.slice(0, -1).join("")));
        return names.filter(function (name) { return name.length > 1; });
    }

    // The names of the web sites and publishers the page's JSON-LD describes, at its top level
    // or in its graph.
    function jsonLdSiteNames() {
        var names = [];
        function add(value) {
            if (!value || typeof value !== "object")
                return;
            if (Array.isArray(value)) {
                value.forEach(add);
                return;
            }
            var type = value["@type"];
            var types = Array.isArray(type) ? type : [type];
            if (types.some(function (one) { return one === "WebSite" || one === "Organization"; })) {
                [value.name, value.alternateName].forEach(function (name) {
                    if (typeof name === "string")
                        names.push(name);
                });
            }
            if (Array.isArray(value["@graph"]))
                value["@graph"].forEach(add);
        }
        jsonLdValues.forEach(add);
        return names;
    }

    var TITLE_SEPARATOR = /\s+[|\-\u2013\u2014\u00B7\u2022:\u00BB\u203A~\/]{1,2}\s+|\s*\|\s*/g;
    // A part of a title that names a section of the site ("Chicken Recipes", "Rezepte"), or
    // says no more than that the page is a recipe ("Recept").
    var SECTION_PART = /(^|\s)(recipes|rezepte|recettes|ricette|recepten|recetas)$|^(recipe|rezept|recette|ricetta|recept|receta)$/i;
    // The word "recipe" around what the page names: "Lemon Cake Recipe", "Recipe: Lemon Cake".
    var RECIPE_SUFFIX = /\s+(recipe|rezept|recept)$/i;
    var RECIPE_PREFIX = /^(recipe|rezept|recette|ricetta|recept|receta)\s*[:\-\u2013\u2014|]\s*/i;

    function withoutRecipeWord(title) {
        var bare = title.replace(RECIPE_SUFFIX, "").replace(RECIPE_PREFIX, "");
        return /\S/.test(bare) ? bare : title;
    }

    // The parts of a title between its separators, each with where it ends.
    function titleParts(title) {
        var parts = [];
        var start = 0;
        var match;
        TITLE_SEPARATOR.lastIndex = 0;
        while ((match = TITLE_SEPARATOR.exec(title))) {
            if (match.index > start)
                parts.push({ text: title.slice(start, match.index), end: match.index });
            start = match.index + match[0].length;
        }
        if (start < title.length)
            parts.push({ text: title.slice(start), end: title.length });
        return parts;
    }

    function mainHeadings() {
        return all(doc, "h1").map(function (el) { return comparableName(str(el.textContent)); });
    }

    // What else the page calls itself: its main headings and its social titles.
    function otherTitles() {
        var names = mainHeadings();
        ["meta[property=\"og:title\"]", "meta[name=\"twitter:title\"]"].forEach(function (selector) {
            var content = metaContent(selector);
            if (content)
                names.push(comparableName(content));
        });
        return names.filter(function (name) { return name.length > 1; });
    }

    // "Lemon Cake | Cooking Site | Cakes" is the page of "Lemon Cake" on the site "Cooking
    // Site", in its section "Cakes": the title is the leading parts the page also names
    // elsewhere, as it names them; else those before the site's name, without trailing section
    // names either way and without the word "recipe" around them.
    function withoutSiteName(title) {
        var parts = titleParts(title);
        if (parts.length < 2)
            return mainHeadings().indexOf(comparableName(title)) >= 0 ? title : withoutRecipeWord(title);
        var others = otherTitles();
        for (var k = parts.length - 1; k >= 1; k--) {
            var head = title.slice(0, parts[k - 1].end);
            if (others.indexOf(comparableName(head)) >= 0)
                return head;
        }
        var kept = partsBeforeSiteName(parts);
        while (kept > 1 && SECTION_PART.test(parts[kept - 1].text.trim()))
            kept--;
        return withoutRecipeWord(title.slice(0, parts[kept - 1].end));
    }

    // How many of a title's parts come before the first later one that names the site.
    function partsBeforeSiteName(parts) {
        var sites = siteNames();
        for (var i = 1; i < parts.length; i++) {
            if (sites.indexOf(comparableName(parts[i].text)) >= 0)
                return i;
        }
        return parts.length;
    }

    // A recipe's own name as its structured data gives it, without the site's name where the
    // site wrote it in ("Honey Spice Wafers \u2014 Example Kitchen"), and otherwise as it is.
    function withoutSiteNamePart(title) {
        var parts = titleParts(title);
        return parts.length < 2 ? title : title.slice(0, parts[partsBeforeSiteName(parts) - 1].end);
    }

    function description() {
        var found = firstWith(named, "description");
        if (found)
            return found;
        var og = metaContent("meta[property=\"og:description\"], meta[name=\"og:description\"]");
        if (og !== null && og.length > 5)
            return [{ text: convertHtml(og, false, false) }];
        return [];
    }

    function images() {
        if (has(siteRules.force_image))
            return siteRules.force_image;
        var found = commonField("images");
        if (found.length)
            return found;
        var og = metaContent("meta[property=\"og:image\"]");
        return og !== null && og.indexOf("http") === 0 ? [{ url: og }] : [];
    }

    function link() {
        if (has(jsonLd.link))
            return jsonLd.link;
        if (has(microdata.link))
            return microdata.link;
        var own = documentLink();
        return own ? [{ url: own }] : [];
    }

    function noscriptRedirect() {
        var content = metaContent("head>noscript>meta[http-equiv=\"refresh\"]");
        return content !== null ? [{ text: content }] : [];
    }

    function dataItems() {
        try {
            return entries(collectBlocks(doc.body), ["path", "text", "classes"]);
        } catch (e) {
            return [];
        }
    }

    var result = {
        _link: links(link()),
        _source: texts(jsonLd.source),
        _id: texts(jsonLd.id),
        _images: links(images()),
        _title: texts(title()),
        _text: texts(description()),
        _ingredients: texts(ingredients()),
        _instructions: texts(instructions())
    };
    ["author", "yield", "prepTime", "cookTime", "totalTime", "category", "cuisine", "diet",
        "nutrition", "notes"].forEach(function (field) {
        result["_" + field] = texts(commonField(field));
    });
    // The runner needs the text blocks only for the classifiers, which a complete recipe never
    // calls for; it says so through the document when it asks.
    var recipeComplete = complete(result._ingredients, result._instructions);
    result._dataItems = doc.pantry_skip_blocks_when_complete === true && recipeComplete ? [] : dataItems();
    // A recipe its structured data does not give whole has its times from the page's info box
    // ("Prep Time: 5 minutes"), which the walk over the text blocks read.
    var DURATION = /\d\s*(min|mins|minutes?|minuten|minuti|h|hrs?|hours?|std|stunden?|heures?|ore|secs?|seconds?)\b|\d:\d\d/i;
    var INFO_TIMES = {
        prepTime: /^(prep( time)?|preparation time|zubereitungszeit|arbeitszeit|temps de pr\u00e9paration|tempo di preparazione)$/,
        cookTime: /^(cook(ing)? time|bake time|kochzeit|backzeit|temps de cuisson|cuisson|tempo di cottura|cottura)$/,
        totalTime: /^(total( time)?|ready in|gesamtzeit|temps total)$/
    };
    Object.keys(INFO_TIMES).forEach(function (field) {
        if (recipeComplete || result["_" + field].length)
            return;
        var pair = infoPairs.filter(function (found) {
            return INFO_TIMES[field].test(found.label) && DURATION.test(found.value);
        })[0];
        if (pair)
            result["_" + field] = texts([{ text: pair.value }]);
    });
    result._noscript_redirect_ = texts(noscriptRedirect());
    result._imageWrapper = [];
    return result;
})()
