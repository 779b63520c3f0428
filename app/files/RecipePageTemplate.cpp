/*
 * Supplies the web page into which recipe texts are filled, as one string with its styles and
 * icons inside, so the page needs no other file. recipePageTemplate builds it on the first call
 * and hands out the same string afterwards. Building means painting three small pictures, encoding
 * them as PNG data URLs and putting them in place of the @...@ marks. The {{...}} marks are left
 * for the caller, which fills them for each recipe.
 */
#include "app/files/RecipeHTMLPage.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace nimo {

namespace {

// The style sheet shows an icon 20 pixels wide, so 60 leaves three picture pixels for each, enough
// for dense screens. The coordinates below are fixed for this side and would have to be changed
// along with it.
constexpr int kIconSide = 60;

// The three information icons, drawn as simple black line pictures.
enum class Icon { source, servings, timer };

QString iconDataUrl(Icon icon)
{
    QImage picture(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the page's background has to show through around
    // the lines.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black suits both colour schemes, as the dark one inverts the icons. The stroke of 5 reaches
    // 2.5 beyond the shapes: the frame from 6 to 54 covers 3.5 to 56.5 and is not cut off at the
    // edge.
    painter.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF frame(6, 6, 48, 48);
    switch (icon) {
    case Icon::source: // a globe
        painter.drawEllipse(frame);
        painter.drawEllipse(QRectF(20, 6, 20, 48));
        painter.drawLine(QPointF(6, 30), QPointF(54, 30));
        break;
    case Icon::servings: // fork and knife
        painter.drawLine(QPointF(20, 8), QPointF(20, 52));
        painter.drawLine(QPointF(12, 8), QPointF(12, 22));
        painter.drawLine(QPointF(28, 8), QPointF(28, 22));
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock: half a turn
        // from nine o'clock is the lower half of the circle, which joins the outer prongs to the
        // handle.
        painter.drawArc(QRectF(12, 10, 16, 16), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(42, 30), QPointF(42, 52));
        {
            // The outline starts at the top of the handle, bows out to the left up to the tip and
            // comes down straight on the right.
            QPainterPath blade(QPointF(42, 30));
            blade.cubicTo(QPointF(34, 24), QPointF(36, 10), QPointF(46, 8));
            blade.lineTo(QPointF(46, 32));
            painter.drawPath(blade);
        }
        break;
    case Icon::timer: // a clock
        painter.drawEllipse(frame);
        painter.drawLine(QPointF(30, 30), QPointF(30, 14));
        painter.drawLine(QPointF(30, 30), QPointF(42, 36));
        break;
    }
    // Ending the painter finishes the drawing before the picture is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The photo box stands twice, in the title and in the ingredients, and the width decides which one
// shows: the title's below 720 pixels and from 1100 on, the one over the ingredients in between. A
// single rule at the end gives both the picture, so its data is in the page once. Ids and class
// names are shared with the code that writes the parts, and a {{...}} name may hold only small
// letters and hyphens to be found.
const char* const kTemplate = R"html(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<title>{{title-string}}</title>
<style>
:root {
  --background-color: rgba(255,255,255,1);
  --color: rgba(0,0,0,0.75);
  --secondary-color: rgba(0,0,0,0.5);
  --tertiary-color: rgba(0,0,0,0.33);
  --quaternary-color: rgba(0,0,0,0.17);
  --secondary-background-color: rgba(0,0,0,0.025);
  --secondary-border-color: rgba(0,0,0,0.05);
  --tint-color: rgb(224,96,80);
}
@media (prefers-color-scheme: dark) {
  :root {
    --background-color: rgba(30,30,30,1);
    --color: rgba(255,255,255,0.9);
    --secondary-color: rgba(255,255,255,0.6);
    --tertiary-color: rgba(255,255,255,0.4);
    --quaternary-color: rgba(255,255,255,0.2);
    --secondary-background-color: rgba(255,255,255,0.025);
    --secondary-border-color: rgba(255,255,255,0.05);
    --tint-color: rgb(254,215,9);
  }
  .info.icon:after { opacity: 1 !important; filter: invert(1); }
}
html, body { margin: 0; padding: 0; background: var(--background-color); }
body { font: -apple-system-body; font-family: ui-sans-serif, sans-serif; line-height: 1.8; color: var(--color); }
h1 { font-family: ui-serif, serif; font-weight: 800; line-height: 1.2; margin: 0 0 0.5em 0; }
h3 { font-size: 1em; font-weight: 600; margin: 0; }
* + h3 { margin-top: 1.8em; }
a { color: var(--tint-color); font-weight: 600; text-decoration: none; }
strong { color: var(--color); font-weight: 600; }
ol { list-style: none; counter-reset: step; padding: 0; }
ol li { counter-increment: step; }
ol li:before { content: counter(step); margin-right: 0.3em; color: var(--quaternary-color); font-weight: 600; }
ul { list-style: none; padding: 0; margin-left: 1em; }
p, ol, ol li { margin: 1.5em 0; }
div > h3:first-child, div > p:first-child, div > ol:first-child, div > ul:first-child, ol > li:first-child { margin-top: 0; }
div > p:last-child, div > ol:last-child, div > ul:last-child, ol > li:last-child { margin-bottom: 0; }
sup, sub { font-size: 0.6em; line-height: 0; position: relative; vertical-align: baseline; }
sup { top: -0.5em; }
sub { bottom: -0.25em; }
main > div > div { padding: 40px; max-width: 41em; margin: 0 auto; position: relative; }
@media (max-width: 500px) { main > div > div { padding: 40px 20px; } }
#ingredients > div:before, #instructions > div:before {
  content: ""; position: absolute; top: 0; left: 17%; right: 17%; height: 1px;
  transform: scaleY(0.5); background: var(--quaternary-color);
}
main > div > span:first-child { display: block; background-size: cover; background-position: center; }
#title .description { font-weight: 500; }
#instructions, #ingredients { color: var(--secondary-color); }
#ingredients i { color: var(--tertiary-color); }
.ingredients li { line-height: 1.2; margin: 1em 0; }
#instructions .notes { font-style: italic; }
#instructions .nutrition { line-height: 1.2; }
#instructions .nutrition p { margin: 0.5em 0; }
#info { font-size: 0.8em; font-weight: 600; margin-left: -0.8em; }
#info .group { display: inline-block; white-space: nowrap; }
#info .info { display: inline-block; height: 3em; padding: 0 1em; border-left: 1px solid var(--quaternary-color); position: relative; vertical-align: top; line-height: 3em; }
#info .info.icon { padding-left: 3em; }
#info .info.icon:after { content: ""; position: absolute; left: 0.25em; top: 50%; width: 20px; height: 20px; margin-top: -10px; margin-left: calc(1.25em - 10px); background-size: 20px 20px; opacity: 0.8; }
#info .info.labeled { line-height: 1.2; padding-top: 0.4em; height: 2.6em; }
#info .info.labeled span { display: block; }
#info .info.labeled label { display: block; font-size: 0.8em; text-transform: uppercase; color: var(--tertiary-color); }
#ingredients > span:first-child { display: none; }
@media (min-width: 720px) {
  html, body { height: 100%; overflow: hidden; }
  main { position: absolute; top: 0; bottom: 0; left: 0; right: 38%; overflow-y: auto; overscroll-behavior: contain; padding-bottom: 100px; }
  #ingredients { position: fixed; top: 0; bottom: 0; right: 0; width: 38%; overflow-y: auto; overscroll-behavior: contain;
    background: var(--secondary-background-color); border-left: 1px solid var(--secondary-border-color); padding-bottom: 100px; }
  #ingredients > span:first-child { display: block; }
  #ingredients > div:before { display: none; }
  #title > span:first-child { display: none; }
}
@media (min-width: 1100px) {
  main { right: 67%; background: var(--secondary-background-color); border-right: 1px solid var(--secondary-border-color); }
  #title > span:first-child { display: block; }
  #instructions { position: fixed; top: 0; bottom: 0; left: 33%; right: 33%; overflow-y: auto; overscroll-behavior: contain; padding-bottom: 100px; }
  #ingredients { width: 33%; background: none; border-left: none; }
  #ingredients > span:first-child { display: none; }
  #instructions > div:first-child:before { display: none; }
}
</style>
<script type="application/ld+json">{{schema}}</script>
</head>
<body>
<main>
<div id="title"><span></span><div class="title">{{title}}</div></div>
<div id="ingredients"><span></span>{{ingredients}}</div>
<div id="instructions">{{instructions}}</div>
</main>
<style>
.icon.source:after { background-image: url('@SOURCE@'); }
.icon.servings:after { background-image: url('@SERVINGS@'); }
.icon.timer:after { background-image: url('@TIMER@'); }
/* padding-top: 66.65%; (height / width)% */
main > div > span:first-child { {{image}} }
</style>
</body>
</html>
)html";

QString makeTemplate()
{
    QString page = QString::fromUtf8(kTemplate);
    // Base64 and the data URL's prefix hold no @, so an inserted icon can't be mistaken for a
    // later mark.
    page.replace(QStringLiteral("@SOURCE@"), iconDataUrl(Icon::source));
    page.replace(QStringLiteral("@SERVINGS@"), iconDataUrl(Icon::servings));
    page.replace(QStringLiteral("@TIMER@"), iconDataUrl(Icon::timer));
    return page;
}

} // namespace

const QString& recipePageTemplate()
{
    // Initialised once, even if several threads ask at the same time, and kept until the program
    // ends, so callers may hold the reference and views into the string.
    static const QString page = makeTemplate();
    return page;
}

} // namespace nimo
