#pragma once
// Small views that layouts place or screens create: a general base view with
// fill colour, tag and settable orientation; a colour view; the grey panel
// gradient; two picture views; a red debug view; and the opaque cover over
// the main window's content.
#include "app/toolkit/IOSCompatibility.h"

#include <QColor>
#include <QImage>

// Name of the event posted when a TLView that asks for it ends a live resize.
inline const QString kTLViewLiveResizeEnded = QStringLiteral("kTLViewLiveResizeEnded");

class TLView : public View {
    Q_OBJECT
public:
    explicit TLView(const Rect& frame = {});
    bool isFlipped() const override { return flipped_; }
    void setFlipped(bool f);
    bool notifyLiveResizeEnded() const { return notifyLiveResizeEnded_; }
    void setNotifyLiveResizeEnded(bool n) { notifyLiveResizeEnded_ = n; }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);
    void viewDidEndLiveResize() override;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    bool flipped_ = false;
    bool notifyLiveResizeEnded_ = false;
    QColor background_;
};

class TLBgColorView : public View {
    Q_OBJECT
public:
    using View::View;
    QColor color() const { return color_; }
    void setColor(const QColor& c);

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QColor color_;
};

class GradientBackgroundView : public View {
    Q_OBJECT
public:
    explicit GradientBackgroundView(const Rect& frame = {});
    QColor lightColor() const { return light_; }
    void setLightColor(const QColor& c) { light_ = c; }
    QColor darkColor() const { return dark_; }
    void setDarkColor(const QColor& c) { dark_ = c; }
    bool mouseDownCanMoveWindow() const override { return false; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QColor light_, dark_;
};

class TLImageView : public View {
    Q_OBJECT
public:
    using View::View;
    QImage backgroundImage() const { return image_; }
    void setBackgroundImage(const QImage& i) { image_ = i; }
    bool scale() const { return scale_; }
    void setScale(bool s) { scale_ = s; }
    void setWithImageName(const QString& name);

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QImage image_;
    bool scale_ = true;
};

class TLImageBox : public View {
    Q_OBJECT
public:
    using View::View;
    void setWithImageName(const QString& name);
    QImage backgroundImage() const { return image_; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QImage image_;
};

class TLDebugView : public View {
    Q_OBJECT
public:
    using View::View;
    View* contentView() { return this; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
};

// The opaque cover that hides the main window's content; it swallows clicks.
class FilteredView : public View {
    Q_OBJECT
public:
    using View::View;
    bool mouseDown(const platform::ui::MouseEvent&) override { return true; }
    bool rightMouseDown(const platform::ui::MouseEvent&) override { return true; }
    static QColor coverColor() { return QColor(59, 66, 76); }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
};
