#pragma once
// The application's drawn button: a picture (another while pressed), an
// optional stretched background picture and a title whose colour, margins
// and shadow the screen chooses. The drawing state lives in its cell.
#include "app/toolkit/IOSCompatibility.h"

#include <QTransform>
#include <optional>

struct TLImageButtonCell {
    double leftTextMargin = 0;
    double topTextMargin = -2.0;
    QColor highlightTextColor;  // invalid: none
    QColor textColor;
    Rect imageRect;             // zero: the whole cell
    Rect textRect;              // zero: the whole cell
    QTransform imageViewTransform;
    bool hasShadow = false;
    Size shadowOffset;
    QColor shadowColor;
    double shadowBlur = 0;
    QImage backgroundImage;
    platform::ui::EdgeInsets backgroundInsets;
    int bezelStyle = 11;

    static QColor defaultTextColor() { return QColor::fromRgbF(0.2, 0.2, 0.2, 1.0); }
    // The title colour for the state: the highlight colour while pressed, else the plain one.
    QColor currentTextColor(bool highlighted) const;
    // Where the background picture goes for a cell frame.
    Rect backgroundRect(const Rect& f) const;
    // Where the title goes for a cell frame.
    Rect titleRect(const Rect& f) const;
};

class TLImageButton : public Button {
    Q_OBJECT
public:
    explicit TLImageButton(const Rect& frame = {});
    static TLImageButton* buttonWithType(int type = 0);

    // Buttons are flipped, as the platform's are: y runs downwards in the cell.
    bool isFlipped() const override { return true; }

    TLImageButtonCell* tlImageButtonCell() { return &cell_; }
    const TLImageButtonCell* tlImageButtonCell() const { return &cell_; }

    void setToGenericImages();
    // State 0 sets the plain title colour, 69 the highlighted one; others are ignored.
    void setTitleColor(const QColor& c, int state);
    void setShadowOffset(Size offset, const QColor& color);
    void setTextRect(const Rect& r) { cell_.textRect = r; update(); }
    Rect textRect() const { return cell_.textRect; }
    void setImageRect(const Rect& r) { cell_.imageRect = r; update(); }
    Rect imageRect() const { return cell_.imageRect; }
    void setImageViewTransform(const QTransform& t) { cell_.imageViewTransform = t; update(); }
    QTransform imageViewTransform() const { return cell_.imageViewTransform; }
    void setBackgroundImage(const QImage& i) { cell_.backgroundImage = i; update(); }
    void setBackgroundInsets(platform::ui::EdgeInsets i) { cell_.backgroundInsets = i; update(); }
    static void setTextMargin(double left, double top, Button* forButton);

    long tag() const override { return tagNumber_ ? *tagNumber_ : Button::tag(); }
    void setTag(long t) override { tagNumber_ = t; }
    bool handleMouseDownEvent() const { return handleMouseDown_; }
    void setHandleMouseDownEvent(bool h) { handleMouseDown_ = h; }

protected:
    void drawCell(const Rect& frame, platform::ui::DrawContext& ctx) override;
    // With handleMouseDownEvent the action runs at the press, not the release.
    bool mouseDown(const platform::ui::MouseEvent& e) override;

private:
    TLImageButtonCell cell_;
    std::optional<long> tagNumber_;
    bool handleMouseDown_ = false;
};

// A plain button that layouts name by class.
class UIThemedButton : public Button {
    Q_OBJECT
public:
    using Button::Button;
};

// A split view whose divider takes no room and is not seen.
class QVSplitView : public View {
    Q_OBJECT
public:
    explicit QVSplitView(const Rect& frame = {}, bool vertical = true);
    // Adds a pane after the others.
    void addArrangedSubview(View* v);
    static QColor dividerColor() { return QColor(58, 64, 75); }
    static double dividerThickness() { return 0; }
    class QSplitter* qtSplitter() const { return splitter_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    class QSplitter* splitter_;
};
