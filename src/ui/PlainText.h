#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace vt {

/// Shows text from the catalogue, a sidecar or a file name literally: never
/// as markup, never with `&` taken as a shortcut mark.
class PlainText {
public:
    /// Whether `c` is a bidirectional control (Unicode's Bidi_Control): an embedding or
    /// override (U+202A to U+202E), an isolate (U+2066 to U+2069), or a mark (U+200E,
    /// U+200F, U+061C). Inside a name any of them could reorder the name's own characters.
    static bool isBidiControl(char16_t c);
    /// `text` with every bidirectional control removed, nothing else changed: the plain
    /// text of accessible names, descriptions and window titles, and of a value that
    /// stands alone in its label.
    static QString withoutBidiControls(const QString& text);

    /// A user-supplied name (file, folder, tag, library, collection) as the windows
    /// show it: on one line (as `oneLine`), without the bidirectional controls it holds,
    /// and isolated for direction (U+2068 … U+2069), so that nothing in it can reorder
    /// the name itself or the text around it. Empty for an empty name.
    static QString name(const QString& text);
    /// `name` without the direction isolate: the name on one line (each line break shown
    /// as "↵", tabs and other control characters as spaces), its bidirectional controls
    /// removed; for widgets that cut a name before isolating it.
    static QString oneLine(const QString& text);
    /// Text already worded for display (its names through `name`) on one line, as
    /// `oneLine` shows line breaks. The direction isolates stay, each one closed (an
    /// unopened close is dropped), so that they keep their names apart; every other
    /// bidirectional control goes.
    static QString wordedLine(const QString& text);
    /// A path of names (a tag's parents) joined by `separator`, each name shown as
    /// `name` shows it: isolated on its own, so that one cannot reorder the others.
    static QString path(const QStringList& names, const QString& separator);

    /// `text` as a window's title shows it: on one line and without any bidirectional
    /// control (a screen reader reads the title; the window draws its own header), with
    /// "[*]" (which Qt takes as the place of the unsaved-changes mark and drops) doubled
    /// so that it shows.
    static QString windowTitle(const QString& text);
    /// Sets a window's title literally.
    static void setWindowTitle(QWidget* window, const QString& text);

    /// Sets the label's text with the plain-text format. While the text holds bidirectional
    /// controls (isolated names), a label without a name of its own is read out by the
    /// text without them.
    static void setLabel(QLabel* label, const QString& text);
    /// A label already showing `text` as plain text.
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    /// A bold plain-text label whose font is `scale` times the normal size (titles, headers).
    static QLabel* heading(const QString& text, double scale = 1.3, QWidget* parent = nullptr);
    /// Gives a label the heading's font: bold, `scale` times the normal size.
    static void styleAsHeading(QLabel* label, double scale = 1.3);
    /// Sets a tooltip that shows `text` literally (markup escaped, white space kept). A widget
    /// without an accessible description of its own is described by `text` without
    /// bidirectional controls (else its tooltip's markup would be read out).
    static void setToolTip(QWidget* widget, const QString& text);
    /// The tooltip text that shows `text` literally; empty for empty text. Its direction
    /// isolates stay closed and every other bidirectional control goes, as on `wordedLine`.
    static QString toolTip(const QString& text);
    /// Sets the accessible name a screen reader reads: `text` without bidirectional controls.
    static void setAccessibleName(QWidget* widget, const QString& text);
    /// Sets the accessible description, likewise without bidirectional controls.
    static void setAccessibleDescription(QWidget* widget, const QString& text);
    /// `text` with every `&` doubled, for buttons, actions and menu titles.
    static QString escapeMnemonic(const QString& text);
    /// Sets a button's title literally.
    static void setButtonText(QAbstractButton* button, const QString& text);
    /// Sets an action's title literally (also its tooltip, which Qt would otherwise derive).
    static void setActionText(QAction* action, const QString& text);
    /// Sets a menu's title literally.
    static void setMenuTitle(QMenu* menu, const QString& text);
};

} // namespace vt
