#include "platform/ui/Symbols.h"

#include "platform/log/Categories.h"
#include "platform/ui/PaletteIconEngine.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <optional>

namespace platform::Symbols {

namespace {

// The theme's symbolic icons stand in for the symbols; names with a leading ":" are ours.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> entries = {
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("plus.circle"), QStringLiteral(":/icons/plus.circle.svg")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral(":/icons/minus.circle.fill.svg")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("camera"), QStringLiteral("camera-photo-symbolic")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("scanner-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down-symbolic")},
        // A handle's chevrons, narrow and flat.
        {QStringLiteral("chevron.compact.left"), QStringLiteral(":/icons/chevron.compact.left.svg")},
        {QStringLiteral("chevron.compact.right"), QStringLiteral(":/icons/chevron.compact.right.svg")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("star"), QStringLiteral("non-starred-symbolic")},
        {QStringLiteral("star.fill"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("heart.fill"), QStringLiteral("emblem-favorite-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral(":/icons/checkmark.circle.fill.svg")},
        {QStringLiteral("circle"), QStringLiteral(":/icons/circle.svg")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-symbolic")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("book"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("safari"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("timer"), QStringLiteral("alarm-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("clock.badge.checkmark"), QStringLiteral(":/icons/clock.badge.checkmark.svg")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("bookmark"), QStringLiteral("user-bookmarks-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("checklist.checked"), QStringLiteral(":/icons/checklist.checked.svg")},
        {QStringLiteral("printer"), QStringLiteral("printer-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("icloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("cart"), QStringLiteral(":/icons/cart.svg")},
        {QStringLiteral("star.circle"), QStringLiteral(":/icons/star.circle.svg")},
        {QStringLiteral("tag"), QStringLiteral(":/icons/tag.svg")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("keyboard.chevron.compact.down"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("archivebox"), QStringLiteral(":/icons/archivebox.svg")},
        {QStringLiteral("bag"), QStringLiteral(":/icons/bag.svg")},
        {QStringLiteral("books.vertical"), QStringLiteral(":/icons/books.vertical.svg")},
        {QStringLiteral("ellipsis.circle.fill"), QStringLiteral(":/icons/ellipsis.circle.fill.svg")},
        {QStringLiteral("flag"), QStringLiteral(":/icons/flag.svg")},
        {QStringLiteral("heart"), QStringLiteral(":/icons/heart.svg")},
        {QStringLiteral("number"), QStringLiteral(":/icons/number.svg")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral(":/icons/plus.circle.fill.svg")},
        {QStringLiteral("plus.viewfinder"), QStringLiteral(":/icons/plus.viewfinder.svg")},
        {QStringLiteral("tag.slash"), QStringLiteral(":/icons/tag.slash.svg")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral(":/icons/tray.and.arrow.down.svg")},
        {QStringLiteral("tray.and.arrow.up"), QStringLiteral(":/icons/tray.and.arrow.up.svg")},
        {QStringLiteral("suit.heart"), QStringLiteral(":/icons/heart.svg")},
        {QStringLiteral("wave.3.forward.circle"), QStringLiteral("application-rss+xml-symbolic")},
        {QStringLiteral("book.closed"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("questionmark.square"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("bold"), QStringLiteral("format-text-bold-symbolic")},
        {QStringLiteral("italic"), QStringLiteral("format-text-italic-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        // The recipe screen's info bar.
        {QStringLiteral("tag.fill"), QStringLiteral(":/icons/tag.fill.svg")},
        {QStringLiteral("person.2.fill"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("book.closed.fill"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("play.circle.fill"), QStringLiteral(":/icons/play.circle.fill.svg")},
        {QStringLiteral("aspectratio.fill"), QStringLiteral("zoom-fit-best-symbolic")},
        {QStringLiteral("bag.badge.plus"), QStringLiteral(":/icons/bag.badge.plus.svg")},
        {QStringLiteral("bag.badge.plus.fill"), QStringLiteral(":/icons/bag.badge.plus.fill.svg")},
        {QStringLiteral("wand.and.stars"), QStringLiteral(":/icons/wand.and.stars.svg")},
        // The browser.
        {QStringLiteral("arrow.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.backward"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.forward"), QStringLiteral("go-next-symbolic")},
        // Full-screen reading of a recipe.
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen-symbolic")},
        {QStringLiteral("arrow.down.forward.and.arrow.up.backward"), QStringLiteral("view-restore-symbolic")},
        {QStringLiteral("book.circle.fill"), QStringLiteral(":/icons/book.circle.fill.svg")},
        {QStringLiteral("bookmark.slash.fill"), QStringLiteral(":/icons/bookmark.slash.fill.svg")},
        // Lists, files and the plan.
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("go-jump-symbolic")},
        {QStringLiteral("bolt.horizontal.icloud.fill"), QStringLiteral("weather-storm-symbolic")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("appointment-new-symbolic")},
        {QStringLiteral("calendar.day.timeline.left"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral(":/icons/checkmark.circle.svg")},
        {QStringLiteral("circle.fill"), QStringLiteral(":/icons/circle.fill.svg")},
        {QStringLiteral("circle.square"), QStringLiteral(":/icons/circle.square.svg")},
        {QStringLiteral("doc.plaintext"), QStringLiteral("format-text-plaintext-symbolic")},
        {QStringLiteral("doc.richtext"), QStringLiteral("format-text-rich-symbolic")},
        {QStringLiteral("m.square"), QStringLiteral(":/icons/m.square.svg")},
        {QStringLiteral("flag.fill"), QStringLiteral(":/icons/flag.fill.svg")},
        {QStringLiteral("flag.slash.fill"), QStringLiteral(":/icons/flag.slash.fill.svg")},
        {QStringLiteral("heart.slash.fill"), QStringLiteral(":/icons/heart.slash.fill.svg")},
        {QStringLiteral("note.text"), QStringLiteral("text-editor-symbolic")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral(":/icons/plus.square.on.square.svg")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral(":/icons/square.stack.3d.up.svg")},
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral(":/icons/square.stack.3d.up.fill.svg")},
        {QStringLiteral("square.stack.3d.up.badge.a"), QStringLiteral(":/icons/square.stack.3d.up.badge.a.svg")},
        // The meals of the plan.
        {QStringLiteral("sun.and.horizon.fill"), QStringLiteral("daytime-sunrise-symbolic")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("moon.stars.fill"), QStringLiteral("weather-clear-night-symbolic")},
    };
    return entries;
}

// "a.circle", "7.circle": one letter or digit in a ring, drawn here for every character
// rather than listed; "questionmark.circle" likewise.
std::optional<QString> ringedCharacter(const QString& name)
{
    static const QString suffix = QStringLiteral(".circle");
    if (!name.endsWith(suffix))
        return std::nullopt;
    // The one mark named by its word: the theme has no question mark in a ring, only the
    // about sign, an "i", which would tell of something else.
    if (name == u"questionmark.circle")
        return QStringLiteral("?");
    const QString character = name.chopped(suffix.size());
    const bool pair = character.size() == 2 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate();
    if (character.size() != 1 && !pair)
        return std::nullopt;
    const char32_t code = pair ? QChar::surrogateToUcs4(character.at(0), character.at(1)) : character.at(0).unicode();
    if (!QChar::isLetterOrNumber(code))
        return std::nullopt;
    return character;
}

QIcon ringed(const QString& character)
{
    constexpr int side = 64;
    QPixmap drawn(side, side);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, side / 14.0));
    painter.drawEllipse(QRectF(drawn.rect()).adjusted(3, 3, -3, -3));
    QFont font;
    font.setPixelSize(side / 2);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(drawn.rect(), Qt::AlignCenter, character.toUpper());
    painter.end();
    return QIcon(drawn);
}

// A screen that asks for a name nobody drew shows a blank; say so once per name.
void reportUnknown(const QString& name)
{
    static QSet<QString> reported;
    if (name.isEmpty() || reported.contains(name))
        return;
    reported.insert(name);
    qCWarning(lcUi) << "unknown symbol" << name;
}

} // namespace

void setup()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& path : {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")}) {
        if (!paths.contains(path))
            paths.append(path);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QString source(const QString& name)
{
    return table().value(name);
}

bool exists(const QString& name)
{
    return !icon(name).isNull();
}

QIcon icon(const QString& name)
{
    static const bool configured = [] {
        setup();
        return true;
    }();
    Q_UNUSED(configured);
    const QString found = source(name);
    QIcon made;
    if (found.startsWith(u':'))
        made = QFile::exists(found) ? QIcon(found) : QIcon();
    else if (!found.isEmpty())
        made = QIcon::fromTheme(found);
    else if (const std::optional<QString> character = ringedCharacter(name))
        made = ringed(*character);
    if (made.isNull()) {
        reportUnknown(name);
        return made;
    }
    return PaletteIconEngine::icon(made);
}

QPixmap pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio)
{
    // Lists draw the same few symbols in every row they paint; each is drawn once.
    const QString key =
        QStringLiteral("symbol:%1:%2:%3:%4").arg(name).arg(side).arg(color.rgba()).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QIcon shape = icon(name);
    if (shape.isNull() || side <= 0)
        return {};
    const QSize pixels(qRound(side * devicePixelRatio), qRound(side * devicePixelRatio));
    // Asked for at ratio 1, the shape comes at exactly these pixels; left to the application's
    // ratio it would come at that ratio and fill only part of the canvas on a dense screen.
    QPixmap drawn = shape.pixmap(pixels, 1.0);
    if (drawn.size() != pixels)
        drawn = drawn.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap tinted(pixels);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(QPoint((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    tinted.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, tinted);
    return tinted;
}

QStringList names()
{
    QStringList all = table().keys();
    all.sort();
    return all;
}

} // namespace platform::Symbols
