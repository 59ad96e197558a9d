#pragma once
// The receipt preview in the program's own window: the preview items of a
// transaction's pictures shown one at a time, large, with their titles;
// Left and Right (or the buttons) step through them, Escape or the close
// button ends the preview. The items' files go when the preview ends.
#include "app/transactions/fields/PreviewImageQuickLookObject.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

namespace platform::ui {
class Window;
class ImageView;
class TextField;
class Button;
}

class ImagePreviewPanel : public QObject {
    Q_OBJECT
public:
    ImagePreviewPanel();
    ~ImagePreviewPanel() override;

    // Makes one item per picture, titled "Image n" from 1; pictures whose
    // copy could not be written are skipped. Shows the one at the index.
    void showImages(const std::vector<QImage>& images, long index, platform::ui::Window* parent = nullptr);
    void showItem(long index);
    void next();
    void previous();
    // Ends the preview: the window closes and every item's file goes.
    void close();

    bool isVisible() const;
    long currentIndex() const { return current_; }
    const std::vector<std::unique_ptr<PreviewImageQuickLookObject>>& items() const { return items_; }
    platform::ui::Window* window() const { return window_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    std::unique_ptr<platform::ui::Window> window_;
    QPointer<platform::ui::ImageView> picture_;
    QPointer<platform::ui::TextField> title_;
    QPointer<platform::ui::Button> previous_;
    QPointer<platform::ui::Button> next_;
    std::vector<std::unique_ptr<PreviewImageQuickLookObject>> items_;
    long current_ = -1;
};
