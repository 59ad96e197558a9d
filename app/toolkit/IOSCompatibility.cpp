/*
 * Offers iOS-style calls as free functions over the toolkit's own controls and views. The setters
 * do nothing when given a null object, and the matching getters then return false, an empty string
 * or a default. Several calls share one underlying property, so setting one changes what another
 * reads. The geometry helpers allow for parents whose y axis grows upward, and setViewEnabled and
 * viewEnabled work together through a dynamic property and a LockView.
 */
#include "app/toolkit/IOSCompatibility.h"

#include "platform/ui/LayoutRegistry.h"

#include <QFontMetricsF>
#include <QLocale>
#include <cmath>
#include <limits>

Point TLMidPointRect(const Rect& r)
{
    return {r.x() + r.width() * 0.5, r.y() + r.height() * 0.5};
}

// Sets the control's one target and action, replacing earlier ones; the last argument is ignored.
void addTarget(Control* control, Responder* target, const QString& action, int)
{
    if (!control)
        return;
    control->setTarget(target);
    control->setAction(action);
}

bool userInteractionEnabled(const Control* control) { return control && control->isEnabled(); }
void setUserInteractionEnabled(Control* control, bool on)
{
    if (control)
        control->setEnabled(on);
}

// Half the absolute sum of both offsets: (0, -3) gives 1.5. The signs count in the sum, so (3, -3)
// gives 0.
double shadowBlurRadiusForOffset(Size offset)
{
    return std::abs(offset.width + offset.height) * 0.5;
}

void setTitle(Button* b, const QString& title, int)
{
    if (b)
        b->setTitle(title);
}

// Uses the same On/Off state as setOn, so highlighting a button also makes isOn return true.
void setHighlighted(Button* b, bool on)
{
    if (b)
        b->setState(on ? Button::On : Button::Off);
}

bool highlighted(const Button* b) { return b && b->state() == Button::On; }

void setBackgroundImage(Button* b, const QImage& image, int state)
{
    if (!b)
        return;
    // State 0 sets the main image; every other state shares the alternate one.
    if (state == 0)
        b->setImage(image);
    else
        b->setAlternateImage(image);
}

void setImage(Button* b, const QImage& image, int state) { setBackgroundImage(b, image, state); }

void setOn(Button* b, bool on, bool)
{
    if (b)
        b->setState(on ? Button::On : Button::Off);
}

bool isOn(const Button* b) { return b && b->state() == Button::On; }

QColor textColor(const Button* b)
{
    if (b && b->titleColor().isValid())
        return b->titleColor();
    return QColor(0, 0, 0);  // the control text colour
}

void setTextColor(Button* b, const QColor& c)
{
    if (b)
        b->setTitleColor(c);
}

QString text(const TextField* f) { return f ? f->stringValue() : QString(); }

void setText(TextField* f, const QString& t)
{
    // Keeps a null QString from reaching the field.
    if (f)
        f->setStringValue(t.isNull() ? QString(QLatin1String("")) : t);
}

void setTitle(TextField* f, const QString& title, int) { setText(f, title); }

// Tries the user's locale first, then plain notation with commas read as dots. In a German locale
// "1.234,5" loses its grouping dot and parses as 1234.5. Empty text fails both attempts.
static bool readsAsNumber(const QString& s)
{
    // Digits with one decimal separator and a leading minus, grouping allowed,
    // as the user's locale writes amounts.
    const QLocale loc;
    QString t = s;
    t.remove(loc.groupSeparator());
    t.remove(QChar(0x00A0));
    bool ok = false;
    loc.toDouble(t, &ok);
    if (!ok) {
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        t.toDouble(&ok);
    }
    return ok;
}

// Leaves text that already reads as a number alone, grouping included, and otherwise filters it:
// "12a" becomes "12". A lone "-" fails the test but survives the filter, so a negative amount can
// be typed.
void textChangedOnlyAllowNumbers(TextField* f)
{
    if (!f)
        return;
    const QString t = f->stringValue();
    if (!readsAsNumber(t))
        f->setStringValue(MacStringsHelper::decimalNumberCharsOnlyFromString(t));
}

QColor labelNormalGray() { return QColor(85, 85, 85); }
int lineBreakMode(const TextField*) { return 0; }
void setLineBreakMode(TextField* f, int mode)
{
    if (f)
        f->setLineBreakMode(mode);
}

void setToLabel(TextField* f)
{
    if (!f)
        return;
    f->setEditable(false);
    f->setSelectable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
}

void setPlaceholder(TextField* f, const QString& p)
{
    if (f)
        f->setPlaceholder(p);
}

QString placeholder(const TextField* f) { return f ? f->placeholder() : QString(); }

// Measures wrapped text; a limit of zero or less means unlimited. The height of one extra line is
// added after the limit is applied, so the result can exceed c.height: with 15-high lines, two
// lines under a limit of 20 give 20 + 15 = 35.
Size sizeWithFont(const QString& text, const QFont& font, Size c, int)
{
    const QFontMetricsF fm(font);
    const double w = c.width > 0 ? c.width : std::numeric_limits<double>::max();
    const double h = c.height > 0 ? c.height : std::numeric_limits<double>::max();
    const QRectF bound(0, 0, std::min(w, 1e7), std::min(h, 1e7));
    const QRectF r = fm.boundingRect(bound, Qt::TextWordWrap, text);
    const QRectF tg = fm.boundingRect(bound, Qt::TextWordWrap, QStringLiteral("Tg"));
    return {std::min(std::ceil(r.width()), w), std::min(std::ceil(r.height()), h) + std::ceil(tg.height())};
}

// Measures the text as a single unwrapped line, rounded up to whole units.
Size sizeWithFont(const QString& text, const QFont& font)
{
    const QFontMetricsF fm(font);
    return {std::ceil(fm.horizontalAdvance(text)), std::ceil(fm.height())};
}

void sizeToFitWithCurrentWidth(TextField* f)
{
    if (!f)
        return;
    const double w = f->width(), h0 = f->height();
    const double h1 = sizeWithFont(f->stringValue(), f->font(), {w, std::numeric_limits<double>::max()}).height;
    f->setFrameSize({w, h1});
    View* sv = f->superview();
    // Where y grows upward, the origin has to move to keep the top edge still: at y 100, growing
    // from 20 to 50 moves y to 70, and the top stays at 120.
    if (sv && !sv->isFlipped())
        f->setY(f->y() + h0 - h1);
}

// Keeps the present offset between origin and centre: with x 10 and centre 30, a new centre of 100
// gives x 80. The view must not be null.
Point originForCenter(const View* v, Point c)
{
    const Point cur = v->center();
    return {c.x + v->x() - cur.x, c.y + v->y() - cur.y};
}

void setCenter(View* v, Point c)
{
    if (v)
        v->setFrameOrigin(originForCenter(v, c));
}

bool opaque(const View* v) { return v && v->alpha() == 1.0; }
// Turning this off sets alpha to 0, which makes the view invisible.
void setOpaque(View* v, bool on)
{
    if (v)
        v->setAlpha(on ? 1.0 : 0.0);
}

bool clipsToBounds(const View*) { return true; }
void setClipsToBounds(View*, bool) {}

// Mirrors the direct subviews within the view's height: in a height of 100, a subview at y 10 and
// 20 high moves to 70. A second call undoes the first, so call it once per layout.
void flipSubviewsIfNeeded(View* v)
{
    if (!v || v->isFlipped())
        return;
    const double h = v->height();
    for (View* s : v->subviews())
        s->setY(h - s->y() - s->height());
}

void flipInSuperviewIfNeeded(View* v)
{
    if (!v || !v->superview() || v->superview()->isFlipped())
        return;
    v->setY(v->superview()->height() - v->y() - v->height());
}

void bringSubviewToFront(View* parent, View* sub)
{
    if (!parent || !sub)
        return;
    if (sub->superview() && sub->superview() != parent)
        sub->removeFromSuperview();
    parent->addSubview(sub);
}

QColor positiveColor()
{
    static const QColor c = QColor::fromRgbF(0.37f, 0.6f, 0.35f, 1.0f);
    return c;
}

QColor negativeColor()
{
    static const QColor c = QColor::fromRgbF(0.92f, 0.33f, 0.33f, 1.0f);
    return c;
}

// A view that is not a Control reads as disabled until setViewEnabled has stored the property.
bool viewEnabled(const View* v)
{
    if (auto* c = qobject_cast<const Control*>(v))
        return c->isEnabled();
    return v && v->property("tl_enabled").toBool();
}

// Searches depth first at any level, so it can return a lock that belongs to a nested view.
static LockView* findLockView(View* v)
{
    for (View* s : v->subviews()) {
        if (auto* l = qobject_cast<LockView*>(s))
            return l;
        if (LockView* deeper = findLockView(s))
            return deeper;
    }
    return nullptr;
}

void setViewEnabled(View* v, bool on)
{
    if (!v)
        return;
    if (auto* c = qobject_cast<Control*>(v)) {
        c->setEnabled(on);
        return;
    }
    v->setProperty("tl_enabled", on);
    // An existing lock goes in either case, so disabling twice does not stack two of them.
    if (LockView* old = findLockView(v)) {
        old->removeFromSuperview();
        old->deleteLater();
    }
    if (!on) {
        auto* lock = new LockView(v->bounds());
        lock->setAutoresizingMask(~0u & ~unsigned(View::MinXMargin));
        v->addSubview(lock);
    }
}

QImage imageRepresentation(View* v)
{
    if (!v)
        return {};
    // The view is shown just for the rendering, and its hidden state is then restored.
    const bool wasHidden = v->hidden();
    v->setHidden(false);
    QImage img = v->renderToImage();
    v->setHidden(wasHidden);
    return img;
}

void startAnimating(ProgressIndicator* p)
{
    if (!p)
        return;
    p->setHidden(false);
    p->startAnimation();
}

void stopAnimating(ProgressIndicator* p)
{
    if (!p)
        return;
    p->stopAnimation();
    p->setHidden(true);
}

QImage imageScaledToSize(const QImage& image, Size size)
{
    if (image.isNull())
        return {};
    return image.scaled(int(std::lround(size.width)), int(std::lround(size.height)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Keeps digits of any script, commas, dots and minus signs wherever they stand: "-1 234,50 kr"
// becomes "-1234,50". The result need not be a valid number.
QString MacStringsHelper::decimalNumberCharsOnlyFromString(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.category() == QChar::Number_DecimalDigit || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            out.append(c);
    }
    return out;
}

// Returns at most one object; the list is empty when no view was built, so check before taking the
// first.
std::vector<QObject*> loadNibNamed(const QString& name, QObject* owner)
{
    if (View* v = platform::ui::LayoutRegistry::shared().buildView(name, owner))
        return {v};
    return {};
}

std::unique_ptr<platform::ui::MenuItem> menuItemWithTitle(const QString& title, Responder* target, const QString& action)
{
    auto item = std::make_unique<platform::ui::MenuItem>(title, action, QStringLiteral(""));
    item->setTarget(target);
    return item;
}
