#pragma once
// The small read-out of the bottom bars and info panels: a title on the left,
// a value on the right, splitting the width in proportion to their text
// lengths while each gets the width its text needs (short of room, the title
// gives way: the value keeps its whole text), and up to two flags (red,
// green) in front. The text area is one
// invisible button and each flag a button of its own; a click reports a part
// code to the delegate: 0 the text area, 1 the red flag, 2 the green flag.
#include "app/toolkit/BaseViews.h"

class TLIndicatorView;

class TLIndicatorViewDelegate {
public:
    virtual ~TLIndicatorViewDelegate() = default;
    virtual void onIndicatorViewClick(TLIndicatorView*, int /*button*/) {}
};

class TLIndicatorView : public View {
    Q_OBJECT
public:
    enum Part : int { TextArea = 0, RedFlag = 1, GreenFlag = 2 };

    explicit TLIndicatorView(const Rect& frame = {0, 0, 200, 30});
    ~TLIndicatorView() override;

    QString title() const;
    void setTitle(const QString& t);
    QString value() const;
    void setValue(const QString& v);
    bool isShowRed() const;
    void setIsShowRed(bool on);
    bool isShowGreen() const;
    void setIsShowGreen(bool on);
    bool isRedGreenClickable() const { return redGreenClickable_; }
    void setIsRedGreenClickable(bool on);
    Button* changeButton() const { return changeButton_; }
    Button* redButton() const { return redButton_; }
    Button* greenButton() const { return greenButton_; }
    TextField* titleField() const { return titleField_; }
    TextField* valueField() const { return valueField_; }
    TLIndicatorViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLIndicatorViewDelegate* d) { delegate_ = d; }

    void setFrame(const Rect& frame) override;
    void layout();
    void updateStateFlags();
    void doChange() { report(TextArea); }
    void doRed() { report(RedFlag); }
    void doGreen() { report(GreenFlag); }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    void createCustomViews();
    void report(int part);
    QImage bg_;
    TextField* titleField_ = nullptr;
    TextField* valueField_ = nullptr;
    Button* redButton_ = nullptr;
    Button* greenButton_ = nullptr;
    Button* changeButton_ = nullptr;
    bool redGreenClickable_ = false;
    TLIndicatorViewDelegate* delegate_ = nullptr;
};
