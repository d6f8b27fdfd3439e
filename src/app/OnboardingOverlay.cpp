/*
 * Draws the quick tour over the main window and drives it from stop to stop. Advancing changes the
 * index, refills the card and then lays out again: the target widget is looked up, its layout
 * computed, and the result shown at once or through an animation. Three layouts carry this: where
 * the move began, where it ends, and what is on screen now, which is the one that painting reads.
 * Clicks and Return lead to the same step as the Next button, and the tour's end is signalled
 * once, whichever way it comes.
 */
#include "app/OnboardingOverlay.h"

#include "ui/Appearance.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vt {

namespace {

// The card's panel: a rounded, nearly opaque plate with a hairline border.
class TourCard final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.setBrush(Appearance::withOpacity(palette().color(QPalette::Window), 0.97));
        painter.drawRoundedRect(plate, 12, 12);
    }
};

// Five dots, the current one in the accent colour.
class ProgressDots final : public QWidget {
public:
    static constexpr int diameter = 6;
    static constexpr int spacing = 4;

    explicit ProgressDots(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Five dots of 6 with four gaps of 4 make the widget 46 wide and 6 high.
        setFixedSize(OnboardingStops::count * diameter + (OnboardingStops::count - 1) * spacing, diameter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setCurrent(int index)
    {
        // Kept as a dynamic property, which paintEvent() reads back; while it is unset, toInt()
        // gives 0 and the first dot is lit.
        setProperty("currentIndex", index);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int current = property("currentIndex").toInt();
        for (int i = 0; i < OnboardingStops::count; ++i) {
            painter.setBrush(i == current ? Appearance::accent(palette()) : Appearance::quaternary(palette()));
            painter.drawEllipse(QRectF(i * (diameter + spacing), 0, diameter, diameter));
        }
    }
};

// The widget's top-left corner in `ancestor`'s coordinates.
QPoint originIn(const QWidget* widget, const QWidget* ancestor) { return widget->mapTo(ancestor, QPoint(0, 0)); }

// Walks the tree depth first, parents before children, so a marked widget inside another marked
// for the same stop replaces it. A hidden widget is skipped with everything below it, as are
// separate windows and the overlay itself.
void collect(QWidget* widget, const QWidget* overlay, QHash<OnboardingStop, QWidget*>& found)
{
    for (QObject* child : widget->children()) {
        auto* candidate = qobject_cast<QWidget*>(child);
        if (!candidate || candidate == overlay || candidate->isWindow() || !candidate->isVisible())
            continue;
        std::optional<OnboardingStop> stop;
        const QVariant marked = candidate->property(TourOverlay::stopProperty);
        if (marked.isValid())
            stop = fromText<OnboardingStop>(marked.toString());
        // Object names count only when the property gave no stop, so the property takes
        // precedence.
        for (OnboardingStop each : allCases<OnboardingStop>()) {
            if (!stop && OnboardingStops::targetObjectNames(each).contains(candidate->objectName()))
                stop = each;
        }
        if (stop && *stop != OnboardingStop::tools && !candidate->size().isEmpty())
            found.insert(*stop, candidate); // later in the tree wins
        collect(candidate, overlay, found);
    }
}

} // namespace

OnboardingOverlay::OnboardingOverlay(QWidget* parent)
    : TourOverlay(parent)
    , m_move(new QVariantAnimation(this))
    , m_card(new TourCard(this))
    , m_title(PlainText::label({}))
    , m_text(PlainText::label({}))
    , m_dots(new ProgressDots)
    , m_skip(new QPushButton(tr("Skip")))
    , m_next(new QPushButton)
{
    setObjectName(QStringLiteral("quickTour"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);

    m_card->setObjectName(QStringLiteral("tourCard"));
    m_title->setObjectName(QStringLiteral("tourTitle"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_text->setObjectName(QStringLiteral("tourText"));
    m_text->setWordWrap(true);
    m_text->setFont(Appearance::font(Appearance::TextStyle::callout, m_text->font()));
    QPalette secondary = m_text->palette();
    secondary.setColor(QPalette::WindowText, Appearance::secondary(secondary));
    m_text->setPalette(secondary);
    m_dots->setObjectName(QStringLiteral("tourDots"));
    m_skip->setObjectName(QStringLiteral("tourSkipButton"));
    m_skip->setFlat(true);
    QPalette skipPalette = m_skip->palette();
    skipPalette.setColor(QPalette::ButtonText, Appearance::secondary(skipPalette));
    m_skip->setPalette(skipPalette);
    m_next->setObjectName(QStringLiteral("tourNextButton"));
    m_next->setDefault(true);
    // The overlay keeps the keyboard: Return reaches it, never a button or a widget below.
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);

    // The title, text, dots and buttons were created without a parent; the layout installed on the
    // card makes them the card's children, which then deletes them.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_dots, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_next);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addLayout(buttons);

    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, qRound(0.33 * 255)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    m_card->setGraphicsEffect(shadow);

    m_move->setDuration(animationMs);
    m_move->setEasingCurve(QEasingCurve::InOutQuad);
    m_move->setStartValue(0.0);
    m_move->setEndValue(1.0);
    // The animation only supplies a fraction from 0 to 1. Each tick reads m_from, m_target and the
    // current size, so relayout() has to set both layouts before it starts the animation.
    connect(m_move, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { present(OnboardingLayout::between(m_from, m_target, size(), value.toDouble())); });

    connect(m_skip, &QPushButton::clicked, this, &OnboardingOverlay::skip);
    connect(m_next, &QPushButton::clicked, this, &OnboardingOverlay::advance);
    updateCard();
}

OnboardingOverlay::~OnboardingOverlay() = default;

void OnboardingOverlay::advance()
{
    if (m_finished)
        return;
    // Indexes 0 to 3 step on; at 4, the last stop, the tour ends and the index stays where it is.
    if (m_index >= OnboardingStops::count - 1) {
        finish();
        return;
    }
    ++m_index;
    // The card gets its new text before the layout, because present() measures the card's height
    // from it.
    updateCard();
    relayout(m_animated);
}

void OnboardingOverlay::skip() { finish(); }

void OnboardingOverlay::finish()
{
    // Whatever ends the tour, it ends once.
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls skip() or advance() again returns without a
    // second finished().
    m_finished = true;
    Q_EMIT finished();
}

void OnboardingOverlay::updateCard()
{
    const OnboardingStop stop = currentStop();
    PlainText::setLabel(m_title, OnboardingStops::title(stop));
    PlainText::setLabel(m_text, OnboardingStops::text(stop));
    // The cast relies on the constructor making m_dots a ProgressDots; the header knows it only as
    // a QWidget.
    static_cast<ProgressDots*>(m_dots)->setCurrent(m_index);
    m_next->setText(m_index == OnboardingStops::count - 1 ? tr("Done") : tr("Next"));
}

QHash<OnboardingStop, QWidget*> OnboardingOverlay::findTargets(QWidget* root, const QWidget* overlay)
{
    QHash<OnboardingStop, QWidget*> found;
    if (root)
        collect(root, overlay, found);
    return found;
}

QRect OnboardingOverlay::targetRect(const QWidget* target) const
{
    const QWidget* top = window();
    // The overlay need not be an ancestor of the target, so the position goes through the window
    // they share: up from the target, then down into the overlay. Both must belong to the same
    // window.
    return QRect(mapFrom(top, originIn(target, top)), target->size());
}

void OnboardingOverlay::relayout(bool animate)
{
    // The target may differ from last time, so the filter comes off the old widget before the new
    // lookup. The QPointer is null if that widget has been destroyed meanwhile.
    if (m_watchedTarget)
        m_watchedTarget->removeEventFilter(this);
    m_watchedTarget = nullptr;
    std::optional<QRectF> target;
    if (currentStop() != OnboardingStop::tools) {
        QWidget* widget = findTargets(window(), this).value(currentStop());
        if (widget) {
            target = QRectF(targetRect(widget));
            m_watchedTarget = widget;
            widget->installEventFilter(this);
        }
    }
    m_move->stop();
    // Starts from what is on screen, which may be halfway through an interrupted move, so a quick
    // second step goes on from there without a jump.
    m_from = m_shown;
    m_target = OnboardingLayout::compute(size(), target);
    if (animate && isVisible()) {
        m_move->start();
        return;
    }
    present(m_target);
}

void OnboardingOverlay::present(const OnboardingLayout& layout)
{
    m_shown = layout;
    // `this->` is needed because the new local `width` already hides the method within its own
    // initialiser.
    const int width = int(std::min<double>(OnboardingLayout::cardMaximumWidth, this->width()));
    const int heightForWidth = m_card->heightForWidth(width);
    // The wrapped text makes the height depend on the width; heightForWidth() is not positive when
    // the card has no such dependency, and the size hint serves instead.
    const QSize card(width, heightForWidth > 0 ? heightForWidth : m_card->sizeHint().height());
    // Turns the centre into a top-left corner: a card 340 wide centred at x = 182, the smallest
    // centre compute() gives beside a target in a wide enough area, starts at x = 12.
    m_card->setGeometry(QRect(QPoint(qRound(layout.cardCenter.x() - card.width() / 2.0), qRound(layout.cardCenter.y() - card.height() / 2.0)),
                              card));
    update();
}

void OnboardingOverlay::place(QWidget* content)
{
    // Over the whole window below its menu bar, so the toolbars take no clicks either.
    auto* main = qobject_cast<QMainWindow*>(content->window());
    // Without a main window around the content there is no menu bar to leave free, so the base
    // class places the overlay.
    if (!main || main == content) {
        TourOverlay::place(content);
        raise();
        return;
    }
    if (parentWidget() != main) {
        // setParent() hides a widget, so its visibility is noted first and restored afterwards.
        const bool wasVisible = isVisible();
        setParent(main);
        if (wasVisible)
            QWidget::show();
    }
    const QWidget* menu = main->menuWidget();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a menu bar 24 high at
    // the top has bottom 23, and the overlay starts at 24.
    const int top = menu && menu->isVisible() ? menu->geometry().bottom() + 1 : 0;
    setGeometry(0, top, main->width(), main->height() - top);
    raise();
}

bool OnboardingOverlay::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Return belongs to the tour, not to a shortcut of the window below.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() turns into a step.
            event->accept();
            return true;
        }
    }
    return TourOverlay::event(event);
}

bool OnboardingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedTarget) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            // Follows the target without animation, and a running move is cut short to its new
            // end. The call also takes this filter off and puts it on whatever widget the lookup
            // finds.
            relayout(false);
            break;
        default:
            break;
        }
    }
    return TourOverlay::eventFilter(watched, event);
}

void OnboardingOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor dim(0, 0, 0, qRound(dimmingOpacity * 255));
    // Filled before antialiasing is switched on, so bands with fractional edges in mid-move meet
    // without a blended seam.
    for (const QRectF& band : std::as_const(m_shown.dimming))
        painter.fillRect(band, dim);
    if (m_shown.ring) {
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = OnboardingLayout::ringLineWidth / 2; // stroked inside its border
        painter.setPen(QPen(Appearance::accent(palette()), OnboardingLayout::ringLineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(m_shown.ring->adjusted(inset, inset, -inset, -inset), OnboardingLayout::ringCornerRadius - inset,
                                OnboardingLayout::ringCornerRadius - inset);
    }
}

void OnboardingOverlay::resizeEvent(QResizeEvent* event)
{
    TourOverlay::resizeEvent(event);
    relayout(false);
}

void OnboardingOverlay::showEvent(QShowEvent* event)
{
    TourOverlay::showEvent(event);
    relayout(false);
    // Keys reach keyPressEvent() only while the overlay has the focus, and the buttons refuse it.
    setFocus(Qt::OtherFocusReason);
}

void OnboardingOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        advance();
    event->accept(); // nothing below the tour gets the keyboard
}

void OnboardingOverlay::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OnboardingOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Counts only a left press and release that both came to the overlay, with the release still
    // inside it; dragging out before letting go cancels the click.
    const bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // A click anywhere no button takes: on the dimming, in the hole or on the card.
    if (clicked)
        advance();
}

void OnboardingOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

} // namespace vt
