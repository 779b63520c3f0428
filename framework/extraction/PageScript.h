#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pantry {

// The page-extraction script and the program that runs it over a page's HTML in the hidden
// web view.
namespace PageScript {

// The script as the framework carries it: one expression that evaluates to the result object.
QString text();

// A JavaScript string literal holding the text exactly, whatever it contains.
QString literal(const QString& text);

// The library the hidden page keeps between evaluations: the script as a function of the
// document it reads.
QString library(const QString& script);

// The program that parses the HTML into a document of its own, gives it the page address as
// its link and base, and calls the script of the library on it. The HTML and the address enter
// the program only as string literals. With skipBlocksWhenComplete the script leaves out the
// text blocks of a page whose recipe already has its ingredients and instructions. Nothing
// when the HTML is too large to hand over.
std::optional<QString> program(const QString& html, const QString& url, bool skipBlocksWhenComplete = false);

// The same program in pieces for the hidden page to run in turn, each short enough to go over
// quickly: the first ones leave the HTML in the page, the last parses it and calls the script,
// and its value is the result. Nothing when the HTML is too large to hand over.
std::optional<QStringList> pieces(const QString& html, const QString& url, bool skipBlocksWhenComplete = false);

// How long the evaluation of a program over HTML of this length may take: parsing and
// walking a page grow with its size.
int timeoutMilliseconds(qsizetype htmlLength);

// The most HTML a program carries (UTF-16 code units).
constexpr qsizetype maximumHtmlLength = 16 * 1024 * 1024;

} // namespace PageScript

} // namespace pantry
