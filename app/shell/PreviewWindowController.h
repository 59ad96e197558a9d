#pragma once
// The preview of a transaction's image attachments: one window showing one
// image at a time with its title, arrows (buttons and keys) to step through
// them, Escape or Space to close. The images are written to files in the
// user's private temporary folder (0700, files 0600) while they are shown,
// and those files are deleted when the window closes, at the next preview
// and when the program ends.
#include "platform/ui/Window.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

struct PreviewImageItem {
    // Writes the image to a private temporary file; none when the data is no image.
    static std::shared_ptr<PreviewImageItem> create(const QByteArray& imageData, const QString& title);
    ~PreviewImageItem();
    QString title;
    QString path;
    QImage iconImage;
    void manuallyDeleteFile();
};

class PreviewWindowController : public platform::ui::WindowController {
    Q_OBJECT
public:
    PreviewWindowController();
    ~PreviewWindowController() override;

    void showItems(const std::vector<std::shared_ptr<PreviewImageItem>>& items, int index);
    void closePreview();
    bool isShowing() const;
    int currentIndex() const { return index_; }
    void showNext();
    void showPrevious();
    void setOnClose(std::function<void()> fn) { onClose_ = std::move(fn); }
    QString shownTitle() const;

    bool keyDown(QKeyEvent* event) override;
    void windowWillClose(platform::ui::Window* w) override;

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;

private:
    void showCurrent();
    std::vector<std::shared_ptr<PreviewImageItem>> items_;
    int index_ = 0;
    QLabel* image_ = nullptr;
    QLabel* title_ = nullptr;
    std::function<void()> onClose_;
};
