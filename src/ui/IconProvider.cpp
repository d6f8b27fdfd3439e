/*
 * Looks up pictures for symbol names and puts them on buttons, actions and labels. The apply
 * functions go through icon, which draws two symbols itself and otherwise takes the first of the
 * symbol's theme names that the current theme has; tinting and circling work on the pixmap this
 * gives. The symbol name is kept as a property on the object, where symbolOf reads it back.
 * installFallbackTheme sets QIcon's application-wide theme state and should run before the first
 * lookup, since a symbol not found then stays blank until it is applied again.
 */
#include "ui/IconProvider.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>

namespace vt {

namespace {

// Symbol names to freedesktop names: the standard name first where one
// exists, then names Breeze carries.
const QHash<QString, QStringList>& symbolTable()
{
    // Built on the first call and shared after that. The order within a list decides: "star" gives
    // rating-unrated where the theme has it, otherwise non-starred-symbolic.
    static const QHash<QString, QStringList> table{
        {QStringLiteral("airplane"), {QStringLiteral("network-flightmode-on")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("arrow.left"), {QStringLiteral("go-previous")}},
        {QStringLiteral("arrow.turn.down.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), {QStringLiteral("view-fullscreen")}},
        {QStringLiteral("bolt"), {QStringLiteral("preferences-desktop-thunderbolt"), QStringLiteral("weather-storm")}},
        {QStringLiteral("bolt.horizontal.circle"), {QStringLiteral("network-disconnect"), QStringLiteral("network-offline")}},
        {QStringLiteral("bolt.horizontal.circle.fill"), {QStringLiteral("network-disconnect"), QStringLiteral("network-offline")}},
        {QStringLiteral("bookmark.fill"), {QStringLiteral("bookmarks"), QStringLiteral("bookmark-new")}},
        {QStringLiteral("building.2"), {QStringLiteral("institution"), QStringLiteral("applications-office")}},
        {QStringLiteral("camera"), {QStringLiteral("camera-photo")}},
        {QStringLiteral("camera.metering.matrix"), {QStringLiteral("camera-photo"), QStringLiteral("view-preview")}},
        {QStringLiteral("car"), {QStringLiteral("car")}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select-symbolic"), QStringLiteral("checkmark"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("checkmark.circle"), {QStringLiteral("emblem-ok-symbolic"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("checkmark.circle.fill"), {QStringLiteral("emblem-ok-symbolic"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("chevron.left"), {QStringLiteral("go-previous")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("eye"), {QStringLiteral("view-visible")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("data-warning"), QStringLiteral("dialog-warning")}},
        {QStringLiteral("exclamationmark.triangle.fill"), {QStringLiteral("data-warning"), QStringLiteral("dialog-warning")}},
        {QStringLiteral("externaldrive"), {QStringLiteral("drive-removable-media"), QStringLiteral("drive-harddisk")}},
        {QStringLiteral("externaldrive.connected.to.line.below"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("film"), {QStringLiteral("video-x-generic")}},
        {QStringLiteral("film.stack"), {QStringLiteral("view-media-playlist"), QStringLiteral("video-x-generic")}},
        {QStringLiteral("flame"), {QStringLiteral("hotspot")}},
        {QStringLiteral("folder"), {QStringLiteral("folder")}},
        {QStringLiteral("heart"), {QStringLiteral("love"), QStringLiteral("emblem-favorite")}},
        {QStringLiteral("internaldrive"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("leaf"), {QStringLiteral("utilities-energy-monitor"), QStringLiteral("flower-shape")}},
        {QStringLiteral("lock"), {QStringLiteral("object-locked"), QStringLiteral("lock")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find")}},
        {QStringLiteral("minus.circle"), {QStringLiteral("list-remove")}},
        {QStringLiteral("moon"), {QStringLiteral("weather-clear-night")}},
        {QStringLiteral("mountain.2"), {QStringLiteral("photo"), QStringLiteral("image-x-generic")}},
        {QStringLiteral("paintpalette"), {QStringLiteral("color-management")}},
        {QStringLiteral("pause.fill"), {QStringLiteral("media-playback-pause")}},
        {QStringLiteral("play.circle.fill"), {QStringLiteral("media-playback-start")}},
        {QStringLiteral("play.fill"), {QStringLiteral("media-playback-start")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("plus.circle"), {QStringLiteral("list-add")}},
        {QStringLiteral("questionmark.circle"), {QStringLiteral("help-about"), QStringLiteral("help-contents")}},
        {QStringLiteral("questionmark.folder"), {QStringLiteral("folder-important"), QStringLiteral("folder")}},
        {QStringLiteral("rectangle.on.rectangle.angled"), {QStringLiteral("window-duplicate"), QStringLiteral("edit-copy")}},
        {QStringLiteral("sidebar.right"), {QStringLiteral("view-right-new"), QStringLiteral("view-split-left-right")}},
        {QStringLiteral("sparkles"), {QStringLiteral("games-hint"), QStringLiteral("draw-star")}},
        {QStringLiteral("square.on.square"), {QStringLiteral("edit-copy")}},
        {QStringLiteral("square.on.square.dashed"), {QStringLiteral("edit-select-all")}},
        {QStringLiteral("square.stack.3d.up"), {QStringLiteral("view-list-icons")}},
        {QStringLiteral("star"), {QStringLiteral("rating-unrated"), QStringLiteral("non-starred-symbolic")}},
        {QStringLiteral("star.fill"), {QStringLiteral("rating"), QStringLiteral("starred-symbolic")}},
        {QStringLiteral("sun.max"), {QStringLiteral("brightness-high"), QStringLiteral("weather-clear")}},
        {QStringLiteral("tag"), {QStringLiteral("tag")}},
        {QStringLiteral("xmark"), {QStringLiteral("edit-delete-remove"), QStringLiteral("window-close")}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("edit-clear"), QStringLiteral("window-close")}},
    };
    return table;
}

// Symbols drawn here instead of taken from the theme. A tile's availability badge shows
// its symbol at caption size, some ten pixels: there the theme's pictures for them (a
// speech bubble, a sleeping computer) read as a blob and a speck, where a question mark
// and a crescent moon stay plain. Drawn in one colour on clear, in device pixels, so
// that they keep their gaps at every size and pixel ratio.
class DrawnSymbol final : public QIconEngine {
public:
    explicit DrawnSymbol(QString symbol)
        : m_symbol(std::move(symbol))
    {
    }

    // paint takes any name but the question mark for the moon, so icon asks here before it makes
    // an engine.
    static bool draws(const QString& symbol) { return symbol == questionMark() || symbol == sleepingMoon(); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The symbol is square and centred in the rectangle: 20 by 12 gives side 12, moved right
        // by 4.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(QRectF(rect).center() - QPointF(side / 2, side / 2));
        if (m_symbol == questionMark())
            paintQuestionMark(*painter, side);
        else
            paintSleepingMoon(*painter, side);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // A new pixmap's contents are undefined, so it is cleared before painting; the shapes
        // cover just part of it.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, pixmap.rect(), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new DrawnSymbol(m_symbol); }
    QString key() const override { return QStringLiteral("vt.drawn"); }
    QString iconName() override { return m_symbol; }

private:
    static QString questionMark() { return QStringLiteral("questionmark"); }
    static QString sleepingMoon() { return QStringLiteral("moon.zzz.fill"); }

    // A hook over a stem and, a clear gap below, the dot; as tall as the box. Stem and dot
    // keep to whole pixels, so that the gap stays clear.
    static void paintQuestionMark(QPainter& painter, qreal side)
    {
        if (side < 14) {
            // Too few pixels for a curve that reads: the question mark of a small bitmap font.
            static constexpr const char* rows[] = {".XXX.", "X...X", "....X", "...X.", "..X..", ".....", "..X.."};
            // At side 10 the unit is 1 and the origin (2, 1). Rounding both down keeps the blocks
            // on whole pixels, so that antialiasing does not blur them.
            const qreal unit = std::max(1.0, std::floor(side / 7));
            const QPointF origin(std::floor((side - 5 * unit) / 2), std::floor((side - 7 * unit) / 2));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 5; ++x)
                    if (rows[y][x] == 'X')
                        painter.fillRect(QRectF(origin + QPointF(x * unit, y * unit), QSizeF(unit, unit)), Qt::black);
            return;
        }
        // Worked through at side 20: stroke 4, dot 4, stem from 8 to 12, stemEnd 14 and radius
        // 5.2. The dot then fills 16 to 20, which leaves two clear pixels below the stem.
        const qreal stroke = std::max(1.0, std::round(side * 0.18));
        const qreal dot = std::max(stroke, std::round(side * 0.2));
        // The left edge is rounded, not the middle: a stroke of 3 at side 16 then runs from 7 to
        // 10 about a middle of 8.5.
        const qreal stemLeft = std::round((side - stroke) / 2);
        const qreal middle = stemLeft + stroke / 2;
        const qreal stemEnd = side - dot - std::max(1.0, std::round(side * 0.1));
        const qreal radius = side * 0.26;
        const QRectF arc(middle - radius, stroke / 2, 2 * radius, 2 * radius);
        QPainterPath hook;
        // Angles run counterclockwise from three o'clock, so the arc starts at the left, goes
        // clockwise over the top and ends at the lower right, 40 degrees below the horizontal. The
        // lines then lead back to the middle and down the stem.
        hook.arcMoveTo(arc, 160);
        hook.arcTo(arc, 160, -200);
        hook.lineTo(middle, std::min(stemEnd, arc.bottom()));
        hook.lineTo(middle, stemEnd);
        painter.save();
        // A stroke reaches beyond its path by half its width; the clip stops it at stemEnd so that
        // the gap above the dot stays clear. It is undone before the dot is drawn, which lies
        // wholly outside it.
        painter.setClipRect(QRectF(0, 0, side, stemEnd));
        painter.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(hook);
        painter.restore();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(middle - dot / 2, side - dot, dot, dot));
    }

    // A filled crescent, bitten from the top right; where there is room, a small "z" in the bite.
    static void paintSleepingMoon(QPainter& painter, qreal side)
    {
        QPainterPath disc;
        // The disc touches the left and bottom of the box (0.14 + 0.86 = 1), while the bite sits
        // higher and to the right and is a little smaller, so the remainder is thick at the lower
        // left and leaves the top right free for the letter.
        disc.addEllipse(QRectF(0, side * 0.14, side * 0.86, side * 0.86));
        QPainterPath bite;
        bite.addEllipse(QRectF(side * 0.3, side * -0.02, side * 0.72, side * 0.72));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(disc.subtracted(bite));
        // Below some fourteen pixels the letter is a speck beside the moon.
        if (side < 14)
            return;
        const qreal z = side * 0.34;
        const qreal pen = std::max(1.0, std::round(side * 0.08));
        // Half the pen's width is kept free above and to the right, as the stroke is centred on
        // its path: at side 20 the pen is 2 and the letter spans 12.2 to 19 across and 1 to 7.8
        // down.
        const QRectF letter(side - z - pen / 2, pen / 2, z, z);
        QPainterPath zed;
        zed.moveTo(letter.topLeft());
        zed.lineTo(letter.topRight());
        zed.lineTo(letter.bottomLeft());
        zed.lineTo(letter.bottomRight());
        painter.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(zed);
    }

    QString m_symbol;
};

// The smallest rectangle holding every pixel that is not fully clear, in pixels.
QRect opaqueBounds(const QImage& image)
{
    // A fixed 32-bit format lets the scan lines be read as QRgb whatever format the image came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // A wholly clear image gives its full rectangle, so that the caller still gets a usable
    // centre. Both corners are included: columns 3 to 7 make a width of 5.
    return right < 0 ? argb.rect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void IconProvider::installFallbackTheme()
{
    // Platform plugins without a desktop theme (offscreen, minimal) search only
    // Qt's resources: add the freedesktop folders where icon themes are installed.
    QStringList paths = QIcon::themeSearchPaths();
    // Appended after the paths already set, which keep precedence; the check avoids listing a
    // folder twice, also when this runs again.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = folder + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    // The fallback theme serves names the current theme lacks. The theme itself is replaced just
    // where none is set or it is hicolor, so a desktop's own choice stays.
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
}

QStringList IconProvider::themeNames(const QString& symbol)
{
    return symbolTable().value(symbol);
}

QIcon IconProvider::icon(const QString& symbol)
{
    // Checked before the theme, so that a theme cannot replace these two. QIcon takes ownership of
    // the engine.
    if (DrawnSymbol::draws(symbol))
        return QIcon(new DrawnSymbol(symbol));
    for (const QString& name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

void IconProvider::apply(QAbstractButton* button, const QString& symbol)
{
    button->setIcon(icon(symbol));
    // Recorded even when the icon is null, so symbolOf tells what was asked for, not whether a
    // picture was found.
    button->setProperty(symbolProperty, symbol);
}

void IconProvider::apply(QAction* action, const QString& symbol)
{
    action->setIcon(icon(symbol));
    action->setProperty(symbolProperty, symbol);
}

void IconProvider::apply(QLabel* label, const QString& symbol, QSize size)
{
    // A label holds a finished pixmap, made for the pixel ratio it has now; after a move to a
    // screen with another ratio or a change of theme it needs applying again.
    label->setPixmap(icon(symbol).pixmap(size, label->devicePixelRatioF()));
    label->setProperty(symbolProperty, symbol);
}

void IconProvider::apply(QLabel* label, const QString& symbol, QSize size, const QColor& color)
{
    label->setPixmap(tintedPixmap(icon(symbol), size, color, label->devicePixelRatioF()));
    label->setProperty(symbolProperty, symbol);
}

QPixmap IconProvider::tintedPixmap(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio)
{
    if (icon.isNull() || size.isEmpty())
        return {};
    // The ratio is passed, not multiplied into the size: a size in device pixels
    // would be scaled a second time by the application's own ratio.
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already there and takes the colour from the fill: a half-clear edge
    // pixel stays half clear in the new colour. A translucent colour thins the whole picture
    // further.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    // The icon may come back smaller than asked and with a ratio of its own; setting the asked one
    // lets circledPixmap convert pixels to logical units by it.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap IconProvider::circledPixmap(const QString& symbol, QSize size, const QColor& primary, const QColor& secondary,
                                    qreal devicePixelRatio)
{
    static const QString circleFill = QStringLiteral(".circle.fill");
    // "play.circle.fill" becomes "play.fill" for the glyph, and the circle is drawn here. A symbol
    // without the suffix gives a null pixmap.
    if (!symbol.endsWith(circleFill) || size.isEmpty())
        return {};
    // A size of 28 by 24 gives side 24 and inner 12. At side 1 the half would be 0, an empty size
    // that tintedPixmap answers with a null pixmap.
    const int side = std::min(size.width(), size.height());
    // The glyph inside takes half the circle's width, as in a filled circle symbol.
    const int inner = std::max(1, side / 2);
    QPixmap glyph = tintedPixmap(icon(symbol.chopped(circleFill.size()) + QStringLiteral(".fill")), QSize(inner, inner),
                                 primary, devicePixelRatio);
    if (glyph.isNull())
        return {};

    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(secondary);
    painter.drawEllipse(QRectF(0, 0, side, side));
    // Centred by what the glyph draws, not by its box: themes pad their icons unevenly.
    const QPointF drawnCentre = QRectF(opaqueBounds(glyph.toImage())).center() / devicePixelRatio;
    // Say side 24, ratio 2 and a glyph drawn in columns 8 to 19: its centre is at pixel 14, or 7
    // in logical units, so the glyph's left edge goes to 12 - 7 = 5.
    painter.drawPixmap(QPointF(side / 2.0, side / 2.0) - drawnCentre, glyph);
    painter.end();
    return pixmap;
}

void IconProvider::applyCircled(QAbstractButton* button, const QString& symbol, const QColor& primary,
                                const QColor& secondary)
{
    const QPixmap pixmap = circledPixmap(symbol, button->iconSize(), primary, secondary, button->devicePixelRatioF());
    // The icon is a fixed picture at the button's present icon size and ratio, so a change of
    // either, or of the colours, needs another call. A null pixmap clears the old icon.
    button->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
    button->setProperty(symbolProperty, symbol);
}

QString IconProvider::symbolOf(const QObject* object)
{
    // An object that no symbol was applied to has no such property and gives an empty string too.
    return object ? object->property(symbolProperty).toString() : QString();
}

} // namespace vt
