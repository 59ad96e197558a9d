#pragma once
// The mobile-style programming interface the screens are written against,
// on the widget layer's views and controls: text on fields, centre and alpha
// of views, target/action on controls, one-level index paths, whole-view
// enabling with a lock view, pictures of views, and the amount colours.
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

using platform::ui::Button;
using platform::ui::Control;
using platform::ui::ImageView;
using platform::ui::Point;
using platform::ui::ProgressIndicator;
using platform::ui::Rect;
using platform::ui::Responder;
using platform::ui::Size;
using platform::ui::TextField;
using platform::ui::View;

// A view that swallows mouse clicks so that they reach nothing behind it.
class LockView : public View {
    Q_OBJECT
public:
    using View::View;
    bool mouseDown(const platform::ui::MouseEvent&) override { return true; }
    bool rightMouseDown(const platform::ui::MouseEvent&) override { return true; }
    bool mouseUp(const platform::ui::MouseEvent&) override { return true; }
    bool mouseDragged(const platform::ui::MouseEvent&) override { return true; }
};

// One-level index paths: the row only; any section given is dropped.
struct IndexPath {
    long row = 0;
    static IndexPath indexPathForRow(long row) { return {row}; }
    static IndexPath indexPathForRow(long row, long /*section*/) { return {row}; }
    bool operator==(const IndexPath&) const = default;
};

// The centre of a rectangle.
Point TLMidPointRect(const Rect& r);

// --- controls
void addTarget(Control* control, Responder* target, const QString& action, int controlEvents = 0);
bool userInteractionEnabled(const Control* control);
void setUserInteractionEnabled(Control* control, bool on);
// Blur radius of the shadow for an offset: |width + height| × 0.5.
double shadowBlurRadiusForOffset(Size offset);

// --- buttons
void setTitle(Button* b, const QString& title, int state);
void setHighlighted(Button* b, bool on);
bool highlighted(const Button* b);
void setBackgroundImage(Button* b, const QImage& image, int state);
void setImage(Button* b, const QImage& image, int state);
void setOn(Button* b, bool on, bool animated = false);
bool isOn(const Button* b);
QColor textColor(const Button* b);
void setTextColor(Button* b, const QColor& c);

// --- text fields
QString text(const TextField* f);
void setText(TextField* f, const QString& text);
void setTitle(TextField* f, const QString& title, int state);
void textChangedOnlyAllowNumbers(TextField* f);
QColor labelNormalGray();
int lineBreakMode(const TextField* f);
void setLineBreakMode(TextField* f, int mode);
void setToLabel(TextField* f);
void setPlaceholder(TextField* f, const QString& p);
QString placeholder(const TextField* f);
// Height to fit the text at the current width; in an unflipped superview the top edge stays.
void sizeToFitWithCurrentWidth(TextField* f);

// --- strings
// Size of the text wrapped within the bounds, plus one line of "Tg".
Size sizeWithFont(const QString& text, const QFont& font, Size constrainedTo, int lineBreakMode = 0);
Size sizeWithFont(const QString& text, const QFont& font);

// --- views
Point originForCenter(const View* v, Point center);
void setCenter(View* v, Point center);
bool opaque(const View* v);
void setOpaque(View* v, bool on);
bool clipsToBounds(const View* v);
void setClipsToBounds(View* v, bool on);
void flipSubviewsIfNeeded(View* v);
void flipInSuperviewIfNeeded(View* v);
void bringSubviewToFront(View* parent, View* sub);
QColor positiveColor();
QColor negativeColor();
// Whole-view enabling: disabling lays a lock view over the view's content.
bool viewEnabled(const View* v);
void setViewEnabled(View* v, bool on);
// A picture of the view as drawn now, also while it is hidden.
QImage imageRepresentation(View* v);

// --- progress indicators
void startAnimating(ProgressIndicator* p);
void stopAnimating(ProgressIndicator* p);

// --- images
QImage imageScaledToSize(const QImage& image, Size size);

// --- layouts by name (where interface files would be loaded)
// The top-level objects of the named layout built for the owner; empty when there is none.
std::vector<QObject*> loadNibNamed(const QString& name, QObject* owner);
// The first top-level object of the layout that is a T, built with no owner; null when none.
template <typename T>
T* loadNibNamedClass(const QString& name)
{
    for (QObject* o : loadNibNamed(name, nullptr)) {
        if (auto* t = qobject_cast<T*>(o))
            return t;
        delete o;
    }
    return nullptr;
}

// --- menus
std::unique_ptr<platform::ui::MenuItem> menuItemWithTitle(const QString& title, Responder* target, const QString& action);

// The application's string functions.
struct MacStringsHelper {
    // Keeps decimal digits (any script) and the characters ",", "." and "-".
    static QString decimalNumberCharsOnlyFromString(const QString& s);
};
