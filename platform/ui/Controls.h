#pragma once
// Controls of the widget layer: a control sends its named action to its
// target (or, without one, along the responder chain) when the user acts on
// it. Buttons, text fields, image views and progress indicators, each backed
// by a Qt widget where Qt has a fitting one.
#include "platform/ui/View.h"

#include <QImage>
#include <QPointer>
#include <QTimer>

class QLineEdit;
class QPushButton;
class QCheckBox;

namespace platform::ui {

// Named pictures shipped in resources/images (PNG), cached; a null image when missing.
QImage imageNamed(const QString& name);

// The standard texts' font of the layer.
QFont systemFont(double pointSize, bool bold = false);

class Control : public View {
    Q_OBJECT
public:
    explicit Control(const Rect& frame = {});

    Responder* target() const { return target_.get(); }
    void setTarget(Responder* t) { target_ = t; }
    QString action() const { return action_; }
    void setAction(const QString& a) { action_ = a; }
    // The control's action as a function, run before the named action is sent.
    void setHandler(std::function<void(Control*)> fn) { handler_ = std::move(fn); }
    // Sends the action; answers whether anyone performed it.
    bool sendAction();

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);

    virtual QString stringValue() const { return string_; }
    virtual void setStringValue(const QString& s);
    double doubleValue() const { return stringValue().toDouble(); }
    int intValue() const { return stringValue().toInt(); }

    QFont font() const { return font_; }
    virtual void setFont(const QFont& f);
    Qt::Alignment alignment() const { return alignment_; }
    virtual void setAlignment(Qt::Alignment a);

    virtual void sizeToFit() {}

protected:
    QString string_;
    QFont font_;
    Qt::Alignment alignment_ = Qt::AlignLeft;

private:
    WeakResponder target_;
    QString action_;
    std::function<void(Control*)> handler_;
    bool enabled_ = true;
};

class Button : public Control {
    Q_OBJECT
public:
    enum class Type { MomentaryPushIn, Toggle, Switch };
    enum State { Off = 0, On = 1 };

    explicit Button(const Rect& frame = {}, Type type = Type::MomentaryPushIn, bool bordered = true);

    QString title() const { return title_; }
    virtual void setTitle(const QString& t);
    QImage image() const { return image_; }
    void setImage(const QImage& i);
    QImage alternateImage() const { return alternate_; }
    void setAlternateImage(const QImage& i);
    int imageScaling() const { return imageScaling_; }
    void setImageScaling(int s) { imageScaling_ = s; update(); }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b);
    Type buttonType() const { return type_; }

    int state() const { return state_; }
    void setState(int s);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& c);

    // "\r" (Return, also keypad Enter), "\x1b" (Escape) or a character; with
    // the control modifier, Ctrl plus the character.
    QString keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const QString& k);
    Qt::KeyboardModifiers keyEquivalentModifierMask() const { return keyMods_; }
    void setKeyEquivalentModifierMask(Qt::KeyboardModifiers m) { keyMods_ = m; }
    bool performKeyEquivalent(QKeyEvent* event) override;

    // Presses the button as a click would: highlight, state change, action.
    void performClick();
    void sizeToFit() override;
    void setEnabled(bool e) override;
    void setFont(const QFont& f) override;
    QString stringValue() const override { return title_; }
    void setStringValue(const QString& s) override { setTitle(s); }
    QPushButton* qtButton() const { return push_; }

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    // Custom-drawn (unbordered) buttons draw through this hook.
    virtual void drawCell(const Rect& frame, DrawContext& ctx);
    bool mouseDown(const MouseEvent& e) override;
    bool mouseDragged(const MouseEvent& e) override;
    bool mouseUp(const MouseEvent& e) override;
    void resizeEvent(QResizeEvent* e) override;
    void clicked();

private:
    void rebuild();
    QString title_;
    QImage image_, alternate_;
    int imageScaling_ = 0;
    bool bordered_;
    Type type_;
    int state_ = Off;
    bool highlighted_ = false;
    bool tracking_ = false;
    QColor titleColor_;
    QString keyEquivalent_;
    Qt::KeyboardModifiers keyMods_ = Qt::NoModifier;
    QPushButton* push_ = nullptr;
    QCheckBox* check_ = nullptr;
};

class TextField : public Control {
    Q_OBJECT
public:
    explicit TextField(const Rect& frame = {}, bool editable = true);
    // A label: not editable, not selectable, no border, no background.
    static TextField* label(const QString& text, const Rect& frame = {});

    void setStringValue(const QString& s) override;
    QString stringValue() const override;
    QString placeholder() const { return placeholder_; }
    void setPlaceholder(const QString& p);
    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; update(); }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c) { background_ = c; update(); }
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& c);
    void setSecure(bool s);
    void setFont(const QFont& f) override;
    void setAlignment(Qt::Alignment a) override;
    void setEnabled(bool e) override;
    // 0 and 1 wrap; 2 clips one line; 3, 4 and 5 keep one line and elide its
    // head, tail or middle.
    int lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(int m) { lineBreakMode_ = m; update(); }
    // On one line, the font shrinks down to this share of its size before
    // the text is elided (1: never).
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double f) { minimumScale_ = f; update(); }
    // The text as drawn in the width, and the font it is drawn with.
    QString displayedText(QFont* drawnWith = nullptr) const;
    // Height of the text wrapped at the given width.
    double heightForWidth(double width) const;
    void sizeToFit() override;
    bool acceptsFirstResponder() const override { return editable_; }
    QLineEdit* lineEdit() const { return edit_; }

    // Called on every edit of the text by the user.
    void setTextDidChange(std::function<void(TextField*)> fn) { textDidChange_ = std::move(fn); }

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    bool editable_;
    bool selectable_;
    bool bordered_;
    bool drawsBackground_;
    bool secure_ = false;
    int lineBreakMode_ = 0;
    double minimumScale_ = 1;
    QString placeholder_;
    QColor background_ = Qt::white;
    QColor textColor_ = QColor(30, 30, 30);
    QLineEdit* edit_ = nullptr;
    std::function<void(TextField*)> textDidChange_;
};

class ImageView : public Control {
    Q_OBJECT
public:
    enum Scaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(const QImage& image);

    QImage image() const { return image_; }
    void setImage(const QImage& i);
    int imageScaling() const { return scaling_; }
    void setImageScaling(int s);
    // Whether dropped pictures are taken; on by default, as platform image views do.
    bool acceptsDroppedImages() const { return acceptsDrops_; }
    void unregisterDraggedTypes() { acceptsDrops_ = false; }

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;

private:
    QImage image_;
    int scaling_ = ProportionallyDown;
    bool acceptsDrops_ = true;
};

class ProgressIndicator : public View {
    Q_OBJECT
public:
    enum class Style { Bar, Spinning };
    explicit ProgressIndicator(const Rect& frame = {}, Style style = Style::Spinning);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool i) { indeterminate_ = i; update(); }
    double doubleValue() const { return value_; }
    void setDoubleValue(double v) { value_ = v; update(); }
    void setMinMax(double mn, double mx) { min_ = mn; max_ = mx; update(); }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool d) { displayedWhenStopped_ = d; update(); }
    Style style() const { return style_; }
    void setColor(const QColor& c) { color_ = c; update(); }

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;

private:
    Style style_;
    bool indeterminate_ = true;
    bool displayedWhenStopped_ = false;
    double value_ = 0, min_ = 0, max_ = 100;
    int phase_ = 0;
    QColor color_ = QColor(90, 90, 90);
    QTimer timer_;
};

} // namespace platform::ui
