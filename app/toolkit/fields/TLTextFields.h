#pragma once
// Four small text classes that layouts name: a label whose text keeps a
// shadow through every change, the vertical centring of single-line text for
// editable fields and for table and label cells, and a label that acts as a
// button only after a set number of quick clicks.
#include "platform/ui/Controls.h"

// A label or field drawn with an optional text shadow.
class TLTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit TLTextField(const platform::ui::Rect& frame = {}, bool editable = false);
    struct Shadow {
        platform::ui::Size offset;
        QColor color;
        double blurRadius = 0;
    };
    const std::optional<Shadow>& shadow() const { return shadow_; }
    // Replaces the shadow and sets the text again so that it redraws with it.
    void setShadowOffset(platform::ui::Size offset, const QColor& color);
    void clearShadow();

protected:
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    std::optional<Shadow> shadow_;
};

// The field cell that centres an editable single line vertically: the text
// being edited sits exactly where the drawn text sat.
class TLTextFieldExView : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit TLTextFieldExView(const platform::ui::Rect& frame = {});
    // Inset top and bottom by floor((height - (ascent + descent)) / 2).
    static platform::ui::Rect adjustedFrameToVerticallyCenterText(const platform::ui::Rect& frame, const QFont& font);
    // The same with the font's ascender minus descender given.
    static platform::ui::Rect adjustedFrame(const platform::ui::Rect& frame, double lineHeight);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// The drawing of a table or label cell with its single line centred
// vertically; highlighted on a dark background the text is white.
class CustomCenteredTextFieldCell {
public:
    enum BackgroundStyle { Light = 0, Dark = 1 };
    QString stringValue;
    QFont font = platform::ui::systemFont(13);
    QColor textColor = QColor(30, 30, 30);
    bool truncatesLastVisibleLine = false;
    bool highlighted = false;
    BackgroundStyle backgroundStyle = Light;

    // The platform's title rectangle: the bounds less a 2-point margin each side.
    platform::ui::Rect platformTitleRect(const platform::ui::Rect& bounds) const;
    // The text's own height when it is lower than the title rectangle.
    platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds) const;
    void drawInteriorWithFrame(const platform::ui::Rect& frame, platform::ui::DrawContext& ctx) const;
};

// A label that sends its action after requiredClicksNumber quick clicks
// (each within secondsPerClick of the one before); every further quick click
// of the series sends it again. With 0 or fewer required clicks the label
// ignores clicks entirely. Times come from the shared UI clock.
class ClickableTextField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit ClickableTextField(const platform::ui::Rect& frame = {});
    int requiredClicksNumber() const { return required_; }
    void setRequiredClicksNumber(int n) { required_ = n; }
    double secondsPerClick() const { return secondsPerClick_; }
    void setSecondsPerClick(double s) { secondsPerClick_ = s; }
    int detectedClicksCount() const { return detected_; }

protected:
    bool mouseDown(const platform::ui::MouseEvent& e) override;

private:
    void clickableTextFieldInit();
    int required_ = 0;
    double secondsPerClick_ = 0.3;
    int detected_ = 0;
    std::optional<double> lastClick_;
};
