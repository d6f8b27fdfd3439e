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
    /// A user-supplied name (file, folder, tag, library, collection) as the windows
    /// show it: on one line (each line break shown as "↵", tabs and other control
    /// characters as spaces) and isolated for direction (U+2068 … U+2069, with any
    /// isolate the name leaves open closed), so that override characters in it
    /// cannot reorder the text around it. Empty for an empty name.
    static QString name(const QString& text);
    /// `name` without the direction isolate: the name on one line, for fields that
    /// lay out their own text (an edited name keeps what the user typed).
    static QString oneLine(const QString& text);
    /// A path of names (a tag's parents) joined by `separator`, each name shown as
    /// `name` shows it: isolated on its own, so that one cannot reorder the others.
    static QString path(const QStringList& names, const QString& separator);

    /// `text` as a window's title shows it: on one line, with "[*]" (which Qt takes as
    /// the place of the unsaved-changes mark and drops) doubled so that it shows.
    static QString windowTitle(const QString& text);
    /// Sets a window's title literally.
    static void setWindowTitle(QWidget* window, const QString& text);

    /// Sets the label's text with the plain-text format.
    static void setLabel(QLabel* label, const QString& text);
    /// A label already showing `text` as plain text.
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    /// A bold plain-text label whose font is `scale` times the normal size (titles, headers).
    static QLabel* heading(const QString& text, double scale = 1.3, QWidget* parent = nullptr);
    /// Gives a label the heading's font: bold, `scale` times the normal size.
    static void styleAsHeading(QLabel* label, double scale = 1.3);
    /// Sets a tooltip that shows `text` literally (markup escaped, white space kept).
    static void setToolTip(QWidget* widget, const QString& text);
    /// The tooltip text that shows `text` literally; empty for empty text.
    static QString toolTip(const QString& text);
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
