/*
 * Implements buttons, text fields, image views and a progress indicator, with helpers for images
 * and fonts. Buttons and text fields keep title, text, state and font in their own fields and
 * either paint themselves or cover their area with a Qt child widget. Setters write to the field
 * and to the child if there is one, and rebuild makes the child from the fields. Clicks, key
 * equivalents and Return in a text field all end in Control::sendAction, which runs the handler
 * and then sends the action through the Application.
 */
#include "platform/ui/Controls.h"

#include "platform/foundation/Resources.h"
#include "platform/ui/Application.h"
#include "platform/ui/FontTextCache.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <cmath>

namespace platform::ui {

// Results are cached under the name as given, including the null image of a missing or unreadable
// file, so a file that appears later is not picked up while the program runs.
QImage imageNamed(const QString& name)
{
    static QHash<QString, QImage> cache;
    if (name.isEmpty())
        return {};
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return it.value();
    QString file = name;
    // Only a name without a suffix gets one: "icon" becomes "icon.png", while "photo.jpg" stays as
    // it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".png");
    QImage img;
    const QString path = platform::resourcePath(QStringLiteral("images/") + file);
    if (QFileInfo::exists(path))
        img.load(path);
    cache.insert(name, img);
    return img;
}

QFont systemFont(double pointSize, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// ---------------------------------------------------------------------------
// Control

Control::Control(const Rect& frame) : View(frame), font_(systemFont(10)) {}

bool Control::sendAction()
{
    if (!enabled_)
        return false;
    // The handler may close the control's window or free the control: the
    // dispatch keeps their widgets until it is over, and nothing of this is
    // read after the handler but through these copies.
    ActionDispatch dispatch;
    const QPointer<Control> self(this);
    const QString action = action_;
    const WeakResponder target = target_;
    bool done = false;
    if (handler_) {
        // The call goes through a copy, so a handler that replaces handler_ or frees the control
        // does not destroy the function it is running in.
        auto h = handler_;
        h(this);
        done = true;
    }
    // The call stands left of the ||, so the action is sent even when the handler has already run.
    // The sender is null if the handler freed the control.
    if (!action.isEmpty())
        done = Application::shared()->sendAction(action, target.get(), self ? self.data() : nullptr) || done;
    return done;
}

void Control::setEnabled(bool e)
{
    // sendAction tests this flag. The QWidget call below also disables the child widgets, such as
    // the push button inside a Button.
    enabled_ = e;
    QWidget::setEnabled(e);
    update();
}

void Control::setStringValue(const QString& s)
{
    string_ = s;
    update();
}

void Control::setFont(const QFont& f)
{
    font_ = f;
    update();
}

void Control::setAlignment(Qt::Alignment a)
{
    alignment_ = a;
    update();
}

// ---------------------------------------------------------------------------
// Button

Button::Button(const Rect& frame, Type type, bool bordered) : Control(frame), bordered_(bordered), type_(type)
{
    alignment_ = Qt::AlignCenter;
    setFocusPolicy(Qt::NoFocus);
    rebuild();
}

// Replaces the child widget to suit type_ and bordered_. A Switch gets a check box whatever
// bordered_ says, other bordered types get a push button, and an unbordered button has no child
// and is painted by drawCell.
void Button::rebuild()
{
    delete push_;
    push_ = nullptr;
    delete check_;
    check_ = nullptr;
    if (type_ == Type::Switch) {
        check_ = new QCheckBox(title_, this);
        check_->setChecked(state_ == On);
        check_->setFont(font_);
        check_->setGeometry(rect());
        check_->show();
        // Qt emits clicked for the user's activation but not for setChecked, so setState can
        // update the box without sending the action.
        connect(check_, &QCheckBox::clicked, this, [this](bool on) {
            state_ = on ? On : Off;
            sendAction();
        });
    } else if (bordered_) {
        push_ = new QPushButton(title_, this);
        push_->setFont(font_);
        push_->setGeometry(rect());
        push_->setCheckable(type_ == Type::Toggle);
        push_->setChecked(state_ == On);
        // Inside a QDialog a push button is auto-default unless told otherwise and could take the
        // Return key. Only the key equivalent decides here.
        push_->setAutoDefault(false);
        push_->setDefault(keyEquivalent_ == QLatin1String("\r"));
        push_->show();
        connect(push_, &QPushButton::clicked, this, [this] { clicked(); });
    }
    update();
}

void Button::setTitle(const QString& t)
{
    title_ = t;
    if (push_)
        push_->setText(t);
    if (check_)
        check_->setText(t);
    update();
}

void Button::setImage(const QImage& i)
{
    image_ = i;
    if (push_ && !i.isNull())
        push_->setIcon(QIcon(QPixmap::fromImage(i)));
    update();
}

void Button::setAlternateImage(const QImage& i)
{
    alternate_ = i;
    update();
}

void Button::setBordered(bool b)
{
    if (b == bordered_)
        return;
    bordered_ = b;
    rebuild();
}

void Button::setState(int s)
{
    // Any nonzero value counts as On. No action is sent from here; performClick does that after
    // changing the state.
    state_ = s ? On : Off;
    if (push_ && push_->isCheckable())
        push_->setChecked(state_ == On);
    if (check_)
        check_->setChecked(state_ == On);
    update();
}

void Button::setHighlighted(bool h)
{
    highlighted_ = h;
    // setDown changes only the look; Qt emits neither pressed nor clicked for it.
    if (push_)
        push_->setDown(h);
    update();
}

void Button::setTitleColor(const QColor& c)
{
    titleColor_ = c;
    if (push_) {
        QPalette p = push_->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, c);
        p.setColor(QPalette::Inactive, QPalette::ButtonText, c);
        // Disabled, the title is faded: the button reads as off.
        QColor faded = c;
        faded.setAlphaF(c.alphaF() * 0.4);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
        push_->setPalette(p);
    }
    update();
}

void Button::setEnabled(bool e)
{
    Control::setEnabled(e);
}

void Button::setFont(const QFont& f)
{
    Control::setFont(f);
    if (push_)
        push_->setFont(f);
    if (check_)
        check_->setFont(f);
}

void Button::setKeyEquivalent(const QString& k)
{
    keyEquivalent_ = k;
    // The Return button looks like the default one.
    if (push_)
        push_->setDefault(k == QLatin1String("\r"));
}

// An empty equivalent matches nothing. Only Control, Alt, Shift and Meta are compared, so the
// keypad flag does not stop the keypad's Enter from matching.
static bool keyMatches(QKeyEvent* e, const QString& equiv, Qt::KeyboardModifiers mods)
{
    if (equiv.isEmpty())
        return false;
    const Qt::KeyboardModifiers relevant = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    // Return and Enter both count, with or without Shift. Escape below needs exactly the given
    // modifiers.
    if (equiv == QLatin1String("\r"))
        return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (relevant & ~Qt::ShiftModifier) == (mods & ~Qt::ShiftModifier);
    if (equiv == QLatin1String("\x1b"))
        return e->key() == Qt::Key_Escape && relevant == mods;
    if ((relevant & ~Qt::ShiftModifier) != (mods & ~Qt::ShiftModifier))
        return false;
    const QChar c = equiv.at(0).toLower();
    // Letters and digits are compared by key code, because with Control held the event's text may
    // be a control character: "s" is matched as Key_S. Other characters, such as "+", are compared
    // by the text they produce.
    if (c.isLetterOrNumber())
        return e->key() == QKeySequence(QString(c.toUpper()))[0].key();
    return e->text().compare(equiv, Qt::CaseInsensitive) == 0;
}

bool Button::performKeyEquivalent(QKeyEvent* event)
{
    // A disabled or hidden button does not consume the key; it goes on to the base class.
    if (keyMatches(event, keyEquivalent_, keyMods_) && isEnabled() && !isHiddenOrHasHiddenAncestor()) {
        performClick();
        return true;
    }
    return View::performKeyEquivalent(event);
}

void Button::performClick()
{
    if (!isEnabled())
        return;
    // Nothing has flipped the state yet on this path, which serves key equivalents and the
    // button's own mouse tracking. The state changes before the action goes out, so the handler
    // reads the new one.
    if (type_ == Type::Toggle || type_ == Type::Switch)
        setState(state_ == On ? Off : On);
    sendAction();
}

void Button::clicked()
{
    // Qt has already flipped the checkable push button, so its state is copied rather than toggled
    // again as in performClick.
    if (type_ == Type::Toggle && push_)
        state_ = push_->isChecked() ? On : Off;
    sendAction();
}

void Button::sizeToFit()
{
    const QFontMetricsF fm(font_);
    // Padding is added to the title's width: a title 50 wide gives 78 when bordered, and an
    // unbordered Switch gets 50 + 8 + 22 = 80, leaving room for the box.
    double w = fm.horizontalAdvance(title_) + (bordered_ ? 28 : 8);
    if (!image_.isNull() && title_.isEmpty())
        w = image_.width();
    if (type_ == Type::Switch)
        w += 22;
    // The height only grows: a bordered button with a font height of 15.2 needs 16 + 10 = 26, but
    // a frame 30 high stays at 30.
    const double h = std::max(frame().height(), std::ceil(fm.height()) + (bordered_ ? 10 : 4));
    setFrameSize({std::ceil(w), h});
}

void Button::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    if (push_)
        push_->setGeometry(rect());
    if (check_)
        check_->setGeometry(rect());
}

void Button::drawRect(const Rect&, DrawContext& ctx)
{
    // The child widget covers the whole area and paints itself.
    if (push_ || check_)
        return;
    drawCell(bounds(), ctx);
}

void Button::drawCell(const Rect& frame, DrawContext& ctx)
{
    // The alternate image serves both the pressed and the On look; without one, the normal image
    // stays.
    const QImage& img = (highlighted_ || state_ == On) && !alternate_.isNull() ? alternate_ : image_;
    if (!img.isNull()) {
        Rect dest = frame;
        // Scaling 1 stretches the image over the frame, 0 only shrinks it, 3 shrinks or enlarges
        // it, and other values keep its size. With 0, a 64 x 32 image in a 32 x 32 frame gets k =
        // 0.5 and is drawn 32 x 16, centred.
        if (imageScaling_ != 1) {
            double w = img.width() / img.devicePixelRatio(), h = img.height() / img.devicePixelRatio();
            if (imageScaling_ == 0 || imageScaling_ == 3) {
                const double k = std::min(frame.width() / w, frame.height() / h);
                if (imageScaling_ == 3 || k < 1) {
                    w *= k;
                    h *= k;
                }
            }
            dest = Rect(frame.midX() - w * 0.5, frame.midY() - h * 0.5, w, h);
        }
        ctx.drawImage(img, dest);
    }
    if (!title_.isEmpty()) {
        QColor c = titleColor_.isValid() ? titleColor_ : QColor(51, 51, 51);
        if (!isEnabled())
            c.setAlphaF(0.4);
        ctx.drawText(title_, frame, font_, c, alignment_);
    }
}

bool Button::mouseDown(const MouseEvent& e)
{
    if (!isEnabled() || e.button != Qt::LeftButton)
        return false;
    // Marks the press as begun here; drags and releases without it are refused.
    tracking_ = true;
    setHighlighted(true);
    return true;
}

bool Button::mouseDragged(const MouseEvent& e)
{
    if (!tracking_)
        return false;
    // The highlight follows the pointer out of the button and back in, showing whether a release
    // would count.
    setHighlighted(bounds().contains(e.locationInView));
    return true;
}

bool Button::mouseUp(const MouseEvent& e)
{
    if (!tracking_)
        return false;
    // Tracking and highlight are reset before the click, because the action may close the window
    // or run a nested modal loop. A release outside the bounds cancels the press.
    tracking_ = false;
    setHighlighted(false);
    if (bounds().contains(e.locationInView))
        performClick();
    return true;
}

// ---------------------------------------------------------------------------
// TextField

TextField::TextField(const Rect& frame, bool editable)
    : Control(frame), editable_(editable), selectable_(editable), bordered_(editable), drawsBackground_(editable)
{
    font_ = systemFont(10);
    rebuild();
}

TextField* TextField::label(const QString& text, const Rect& frame)
{
    auto* f = new TextField(frame, false);
    f->setStringValue(text);
    return f;
}

// Keeps the rule that a line edit exists exactly while the field is editable; otherwise drawRect
// paints the text.
void TextField::rebuild()
{
    if (editable_ && !edit_) {
        edit_ = new QLineEdit(this);
        edit_->setText(string_);
        edit_->setPlaceholderText(placeholder_);
        edit_->setFont(font_);
        edit_->setAlignment(alignment_ | Qt::AlignVCenter);
        edit_->setFrame(bordered_);
        edit_->setEchoMode(secure_ ? QLineEdit::Password : QLineEdit::Normal);
        edit_->setGeometry(rect());
        edit_->show();
        // Focus given to the field goes to the line edit, which does the typing.
        setFocusProxy(edit_);
        // textEdited reports only the user's changes, so setStringValue does not call
        // textDidChange_. The callback is copied first, as it may replace itself.
        connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
            string_ = t;
            if (textDidChange_) {
                auto fn = textDidChange_;
                fn(this);
            }
        });
        connect(edit_, &QLineEdit::returnPressed, this, [this] { sendAction(); });
    } else if (!editable_ && edit_) {
        // The text is taken over before the line edit is deleted, so the label shows what was last
        // entered.
        string_ = edit_->text();
        setFocusProxy(nullptr);
        delete edit_;
        edit_ = nullptr;
    }
    update();
}

void TextField::setStringValue(const QString& s)
{
    string_ = s;
    // Setting a QLineEdit's text moves the cursor to the end and clears selection and undo
    // history, so an unchanged text is left alone.
    if (edit_ && edit_->text() != s)
        edit_->setText(s);
    update();
}

QString TextField::stringValue() const
{
    return edit_ ? edit_->text() : string_;
}

void TextField::setPlaceholder(const QString& p)
{
    placeholder_ = p;
    if (edit_)
        edit_->setPlaceholderText(p);
    update();
}

void TextField::setEditable(bool e)
{
    if (e == editable_)
        return;
    editable_ = e;
    rebuild();
}

void TextField::setBordered(bool b)
{
    bordered_ = b;
    if (edit_)
        edit_->setFrame(b);
    update();
}

void TextField::setTextColor(const QColor& c)
{
    textColor_ = c;
    if (edit_) {
        QPalette p = edit_->palette();
        p.setColor(QPalette::Text, c);
        edit_->setPalette(p);
    }
    update();
}

void TextField::setSecure(bool s)
{
    secure_ = s;
    if (edit_)
        edit_->setEchoMode(s ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setFont(const QFont& f)
{
    Control::setFont(f);
    if (edit_)
        edit_->setFont(f);
}

void TextField::setAlignment(Qt::Alignment a)
{
    Control::setAlignment(a);
    if (edit_)
        edit_->setAlignment(a | Qt::AlignVCenter);
}

void TextField::setEnabled(bool e)
{
    Control::setEnabled(e);
}

double TextField::heightForWidth(double width) const
{
    const QFontMetricsF fm(font_);
    // The 4 taken off are the insets of 2 on each side in drawRect, so text wraps here at the
    // width it is drawn in. The height of 1e7 stands for no limit.
    const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, width - 4), 1e7), Qt::TextWordWrap, stringValue());
    return std::ceil(r.height());
}

void TextField::sizeToFit()
{
    const QFontMetricsF fm(font_);
    // Of the 6 added, 4 are the side insets and 2 are slack: a text 80.3 wide gives a frame of 87,
    // leaving 83 to draw in, so it is neither shrunk nor elided.
    const double w = std::ceil(fm.horizontalAdvance(stringValue())) + 6;
    const double h = std::ceil(fm.height()) + (editable_ ? 8 : 2);
    setFrameSize({w, h});
}

void TextField::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    if (edit_)
        edit_->setGeometry(rect());
}

namespace {

// A font drawn at scale times its size.
void scaleFont(QFont& f, double scale)
{
    // A QFont is sized in points or in pixels, and the unused size reads -1. Pixel sizes are whole
    // numbers: 13 at scale 0.8 becomes 10, and never less than 1.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * scale);
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * scale)));
}

// What a label's text comes to at a width: its lines elided, the scale of
// a font shrunk to fit.
struct Shown {
    QString text;
    double scale = 1;
};
// Holds every input of displayedText's result except the font, which is passed to the cache
// separately. A new input must be added here, or labels would show stale text.
struct ShownKey {
    QString text;
    double width;
    int lineBreakMode;
    double minimumScale;
    bool operator==(const ShownKey&) const = default;
};
// Lists the same fields as the key; equality follows new fields by itself, this hash does not.
size_t qHash(const ShownKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.width, k.lineBreakMode, k.minimumScale);
}

} // namespace

void TextField::drawRect(const Rect&, DrawContext& ctx)
{
    if (edit_)
        return;
    if (drawsBackground_)
        ctx.fillRect(bounds(), background_);
    QColor c = textColor_;
    if (!isEnabled())
        c.setAlphaF(0.5);
    Qt::Alignment a = alignment_;
    if (!(a & Qt::AlignVertical_Mask))
        a |= Qt::AlignTop;
    // Modes below 2 draw the full text in the unscaled font; the others draw the lines and font
    // that displayedText settles on.
    if (lineBreakMode_ < 2) {
        ctx.drawText(string_, bounds().insetBy(2, 0), font_, c, a, true);
        return;
    }
    QFont f;
    const QString shown = displayedText(&f);
    ctx.drawText(shown, bounds().insetBy(2, 0), f, c, a, false);
}

QString TextField::displayedText(QFont* drawnWith) const
{
    QFont f = font_;
    // The same insets as in drawRect, with at least 1 left for a very narrow label.
    const double width = std::max(1.0, bounds().width() - 4);
    if (lineBreakMode_ < 2) {
        if (drawnWith)
            *drawnWith = f;
        return string_;
    }
    // Labels in lists draw the same texts at the same widths on every paint,
    // and measuring or eliding shapes the whole text: what a text comes to is
    // kept per font, width and mode (the scale of a shrunk font with it).
    thread_local FontTextCache<ShownKey, Shown> shownTexts(2048, 8);
    const Shown shown = shownTexts.of(font_, ShownKey{string_, width, lineBreakMode_, minimumScale_}, [&] {
        Shown out;
        // Lines the text holds itself stay; none is wrapped.
        QStringList lines = string_.split(QLatin1Char('\n'));
        QFont g = font_;
        double needed = 0;
        for (const QString& line : lines)
            needed = std::max(needed, QFontMetricsF(g).horizontalAdvance(line));
        if (needed > width && minimumScale_ < 1) {
            // The first guess is proportional: 125 needed in a width of 100 gives 0.8, or
            // minimumScale_ if that is larger.
            out.scale = std::max(minimumScale_, width / needed);
            // Glyph advances do not shrink in step with the font's size: a
            // text shrunk by exactly width / needed can still miss by a pixel
            // and lose its last digits. Step down until it fits, or the
            // smallest scale is reached.
            for (;;) {
                // Each round scales the original font afresh, so the factors do not compound. If
                // 0.8 is still too wide, the next try is 0.776.
                g = font_;
                scaleFont(g, out.scale);
                double now = 0;
                for (const QString& line : lines)
                    now = std::max(now, QFontMetricsF(g).horizontalAdvance(line));
                if (now <= width || out.scale <= minimumScale_)
                    break;
                out.scale = std::max(minimumScale_, out.scale * 0.97);
            }
        }
        const Qt::TextElideMode mode = lineBreakMode_ == 3 ? Qt::ElideLeft : lineBreakMode_ == 5 ? Qt::ElideMiddle : Qt::ElideRight;
        // Mode 2 keeps its lines whole even when they are too wide. The others are elided with the
        // shrunk font, which leaves lines that fit unchanged.
        if (lineBreakMode_ != 2)
            for (QString& line : lines)
                line = QFontMetricsF(g).elidedText(line, mode, width);
        out.text = lines.join(QLatin1Char('\n'));
        return out;
    });
    // The cache holds only the scale, so the font is scaled again here for the caller. A scale of
    // exactly 1 means it was never shrunk.
    if (shown.scale != 1)
        scaleFont(f, shown.scale);
    if (drawnWith)
        *drawnWith = f;
    return shown.text;
}

// ---------------------------------------------------------------------------
// ImageView

ImageView::ImageView(const Rect& frame) : Control(frame) {}

ImageView::ImageView(const QImage& image)
    : Control({0, 0, image.width() / image.devicePixelRatio(), image.height() / image.devicePixelRatio()}), image_(image)
{
}

void ImageView::setImage(const QImage& i)
{
    image_ = i;
    update();
}

void ImageView::setImageScaling(int s)
{
    scaling_ = s;
    update();
}

void ImageView::drawRect(const Rect&, DrawContext& ctx)
{
    if (image_.isNull())
        return;
    const Rect b = bounds();
    double w = image_.width() / image_.devicePixelRatio(), h = image_.height() / image_.devicePixelRatio();
    if (scaling_ == AxesIndependently) {
        ctx.drawImage(image_, b);
        return;
    }
    // ProportionallyDown scales only an image that exceeds the bounds; a smaller one is centred at
    // its own size. A 200 x 100 image in 50 x 50 gets k = 0.25 and is drawn 50 x 25.
    if (scaling_ == ProportionallyUpOrDown || (scaling_ == ProportionallyDown && (w > b.width() || h > b.height()))) {
        const double k = std::min(b.width() / w, b.height() / h);
        w *= k;
        h *= k;
    }
    ctx.drawImage(image_, Rect(b.midX() - w * 0.5, b.midY() - h * 0.5, w, h));
}

// ---------------------------------------------------------------------------
// ProgressIndicator

ProgressIndicator::ProgressIndicator(const Rect& frame, Style style) : View(frame), style_(style)
{
    // Twelve phases of 80 ms make one turn in 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
    if (!displayedWhenStopped_ && style_ == Style::Spinning)
        update();
}

void ProgressIndicator::startAnimation()
{
    // Starting a running QTimer would restart its interval, so frequent calls could hold back the
    // next step.
    if (!timer_.isActive())
        timer_.start();
    update();
}

void ProgressIndicator::stopAnimation()
{
    timer_.stop();
    update();
}

void ProgressIndicator::drawRect(const Rect&, DrawContext& ctx)
{
    const Rect b = bounds();
    if (style_ == Style::Bar) {
        ctx.fillRoundedRect(b.insetBy(0, b.height() * 0.3), 3, QColor(210, 212, 216));
        // An empty or reversed range counts as 0. A value of 30 between 20 and 60 gives 0.25, and
        // values outside the range are clamped below.
        double frac = indeterminate_ ? 0.3 : (max_ > min_ ? (value_ - min_) / (max_ - min_) : 0);
        frac = std::clamp(frac, 0.0, 1.0);
        Rect bar = b.insetBy(0, b.height() * 0.3);
        if (indeterminate_)
            bar.origin.x += (bar.width() * 0.7) * (phase_ / 11.0);
        bar.size.width *= frac;
        ctx.fillRoundedRect(bar, 3, QColor(64, 132, 214));
        return;
    }
    // Only the spinner vanishes when stopped; a bar has already been drawn above.
    if (!isAnimating() && !displayedWhenStopped_)
        return;
    QPainter& p = ctx.painter();
    // The painter belongs to the context, so the translation, rotation and pen set here must be
    // undone by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF q = ctx.toQt(b);
    const double r = std::min(q.width(), q.height()) * 0.5;
    p.translate(q.center());
    for (int i = 0; i < 12; ++i) {
        QColor c = color_;
        // The spoke just behind the phase is opaque and the one at the phase faintest: at phase 3,
        // spoke 2 gets 1.0 and spoke 3 gets 0.15. Adding 12 keeps the remainder from going
        // negative.
        c.setAlphaF(0.15 + 0.85 * (((i - phase_ + 12) % 12) / 11.0));
        QPen pen(c);
        pen.setWidthF(std::max(1.5, r * 0.18));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
    p.restore();
}

} // namespace platform::ui
