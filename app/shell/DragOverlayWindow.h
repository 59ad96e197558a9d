#pragma once
// The overlay shown while an importable statement is dragged over the main
// window: a borderless, click-through child window laid exactly over it,
// half-transparent black, with a dark rounded badge in its middle holding
// the file's icon, the instruction "LBL_IMPORT_DRAG_DROP" and the file's name.
//
// It starts fully transparent; setFile fades it in (0.15 s); fadeOut fades it
// out (0.5 s) and takes it down when that completes. The two fades reverse
// each other from the opacity reached. It takes no drops and no clicks.
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QPointer>
#include <memory>

class DragOverlayView : public platform::ui::View {
    Q_OBJECT
public:
    static constexpr double kBadgeWidth = 325, kBadgeHeight = 84, kTextWidth = 239;
    explicit DragOverlayView(const platform::ui::Rect& frame);

    // Draws the badge picture; the view shows it centred.
    void setOverlay(const QImage& icon, const QString& mainLine, const QString& subLine);
    const QImage& badge() const { return badge_; }
    // The sub line as drawn (shortened in the middle to fit).
    const QString& drawnSubLine() const { return drawnSub_; }
    // What the overlay covers, drawn dimmed beneath the badge: a display
    // without a compositor cannot show the window below through it.
    void setBackdrop(const QImage& picture);
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QImage badge_, backdrop_;
    QString drawnSub_;
};

class DragOverlayWindow : public QObject {
    Q_OBJECT
public:
    // Builds the overlay over the window and attaches it.
    explicit DragOverlayWindow(platform::ui::Window* parent);
    ~DragOverlayWindow() override;

    void setFile(const QString& path);
    const QString& file() const { return file_; }
    void fadeIn();
    void fadeOut();
    // Detaches and closes the overlay (the end of a completed fade-out).
    void clearThings();

    platform::ui::Window* window() const { return window_.get(); }
    DragOverlayView* viewDragOverlay() const { return view_; }
    bool isAttached() const { return attached_; }
    bool isFadingIn() const;
    bool isFadingOut() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resizeWindow();
    std::unique_ptr<platform::ui::Window> window_;
    QPointer<platform::ui::Window> parentWindow_;
    DragOverlayView* view_ = nullptr;
    std::unique_ptr<platform::ui::ViewAnimation> fadeInAnimation_, fadeOutAnimation_;
    QString file_;
    bool attached_ = false;
};
