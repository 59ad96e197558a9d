#pragma once
// The popover panel: a borderless floating panel whose real content view is
// a FloePopoverWindowFrame drawing the background and arrow; the caller's
// content sits inside it. Keeps the arrow tip in place when the content is
// resized or the arrow changes side, and filters the keyboard: Escape closes
// the popover, Tab is swallowed (unless the panel lets Tab walk its controls,
// PopoverTabWalk.h), and the application's own list routing runs before
// either.
#include "app/toolkit/FloePopoverWindowFrame.h"
#include "platform/ui/PopoverPanel.h"

class FloePopoverWindow : public platform::ui::PopoverPanel {
    Q_OBJECT
public:
    explicit FloePopoverWindow(const platform::ui::Rect& contentRect = {0, 0, 100, 100});
    ~FloePopoverWindow() override;

    // The caller's content (not the frame view).
    platform::ui::View* contentView() const { return content_; }
    // Installs the content, sized with the panel.
    void setContentView(platform::ui::View* view);
    // Installs the content, which keeps its own size when the panel changes.
    void setContentViewNoResize(platform::ui::View* view);
    FloePopoverWindowFrame* popoverWindowFrame() const { return frameView_; }

    void setContentSize(platform::ui::Size size) { setContentSize(size, false); }
    void setContentSize(platform::ui::Size size, bool preserveAttachmentPoint);
    platform::ui::Rect contentRectForFrameRect(const platform::ui::Rect& r) const;
    platform::ui::Rect frameRectForContentRect(const platform::ui::Rect& r) const;

    int popoverPosition() const;
    void setPopoverPosition(int position);
    double distance() const;
    void setDistance(double d);
    QColor borderColor() const;
    void setBorderColor(const QColor& c);
    double borderWidth() const;
    void setBorderWidth(double w);
    double cornerRadius() const;
    void setCornerRadius(double r);
    bool drawsArrow() const;
    void setDrawsArrow(bool d);
    double arrowWidth() const;
    void setArrowWidth(double w);
    double arrowHeight() const;
    void setArrowHeight(double h);
    bool drawRoundCornerBesideArrow() const;
    void setDrawRoundCornerBesideArrow(bool d);
    double viewMargin() const;
    void setViewMargin(double m);
    QColor popoverBackgroundColor() const;
    void setPopoverBackgroundColor(const QColor& c);

    // The keyboard filter: the list routing of the panel's controller first,
    // then Escape (without Shift alone) closes, Tab is dropped unless the
    // panel lets it walk the controls. Answers whether the event was consumed.
    bool filterKeyEvent(QKeyEvent* event, bool isKeyUp);

private:
    void ensureFrameView();
    void adjustForArrowSideChange(double delta, bool lengthOnArrowSide);
    void adjustForBandChange(double delta);
    platform::ui::View* content_ = nullptr;
    FloePopoverWindowFrame* frameView_ = nullptr;
};
