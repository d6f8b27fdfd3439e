#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAction;
class QLabel;
class QObject;

namespace vt {

/// The windows' pictures, named by the symbol names the catalogue and the
/// views use ("film", "star.fill", "exclamationmark.triangle"), drawn from the
/// desktop's freedesktop icon theme with Breeze as the fallback theme. The few
/// that must read at caption size, where the themes' pictures for them do not
/// ("questionmark", "moon.zzz.fill"), are drawn here instead. Every widget
/// given a symbol records its name in the property `symbolProperty`.
class IconProvider {
public:
    /// The widget and action property that holds the symbol name shown.
    static constexpr const char* symbolProperty = "vtSymbol";

    /// Sets Breeze as the fallback theme (and as the theme where the desktop names none).
    /// Called once at start-up, after the application object exists.
    static void installFallbackTheme();

    /// The freedesktop icon names tried for a symbol, best first; empty for an unknown
    /// symbol and for one drawn here.
    static QStringList themeNames(const QString& symbol);
    /// The icon of a symbol: the drawn one, or the first of its theme names the theme
    /// holds; a null icon when none.
    static QIcon icon(const QString& symbol);

    /// Shows the symbol on a button and records it.
    static void apply(QAbstractButton* button, const QString& symbol);
    /// Shows the symbol on an action and records it.
    static void apply(QAction* action, const QString& symbol);
    /// Shows the symbol as the label's picture at `size` and records it.
    static void apply(QLabel* label, const QString& symbol, QSize size = QSize(16, 16));
    /// Shows the symbol as the label's picture at `size`, drawn in `color`, and records it.
    static void apply(QLabel* label, const QString& symbol, QSize size, const QColor& color);

    /// The icon's picture at `size` (device-independent pixels) for a screen of
    /// `devicePixelRatio`, recoloured to `color` with the icon's own shape and alpha kept;
    /// a null pixmap for a null icon.
    static QPixmap tintedPixmap(const QIcon& icon, QSize size, const QColor& color, qreal devicePixelRatio = 1);

    /// A filled circle symbol ("play.circle.fill") in two tones at `size` for a screen of
    /// `devicePixelRatio`: the circle filled with `secondary`, and over it, centred and half
    /// as wide, the symbol it holds (its ".fill" form, "play.fill") in `primary`. A null
    /// pixmap for a symbol that is no filled circle or whose inner symbol has no icon.
    static QPixmap circledPixmap(const QString& symbol, QSize size, const QColor& primary, const QColor& secondary,
                                 qreal devicePixelRatio = 1);
    /// Shows a filled circle symbol on a button in two tones, at the button's icon size, and records it.
    static void applyCircled(QAbstractButton* button, const QString& symbol, const QColor& primary, const QColor& secondary);

    /// The symbol recorded on a widget or action; empty when none.
    static QString symbolOf(const QObject* object);
};

} // namespace vt
