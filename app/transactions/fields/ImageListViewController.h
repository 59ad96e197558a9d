#pragma once
// A horizontal strip of attachment thumbnails in a scroll view, each with a
// small delete button (or, read-only, an invisible click target that asks
// for a preview). It holds pictures just picked (not stored yet) and stored
// attachments side by side; its host reads the list back when it saves. The
// add action picks one picture file with the file dialog; an optional limit
// caps the number of pictures.
#include "app/toolkit/TLViewController.h"
#include "platform/ui/ScrollView.h"

#include <QImage>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <vector>

class Image;
class ImageListViewController;
#include <QFileDialog>
#include "app/toolkit/TLImageButton.h"

// One attachment of the list: a picture just picked, or a stored attachment.
struct ImageListObject {
    std::shared_ptr<QImage> picture;
    std::shared_ptr<Image> stored;
    bool operator==(const ImageListObject& o) const { return picture == o.picture && stored == o.stored; }
    bool isValid() const { return picture || stored; }
    static ImageListObject fromPicture(const QImage& image) { return {std::make_shared<QImage>(image), nullptr}; }
    static ImageListObject fromStored(const std::shared_ptr<Image>& image) { return {nullptr, image}; }
};

class ImageListViewControllerDelegate {
public:
    virtual ~ImageListViewControllerDelegate() = default;
    virtual void imageDidRemoved(const ImageListObject&) {}
    virtual void imageListViewController(ImageListViewController*, long) {}
};

class ImageListViewController : public TLViewController {
    Q_OBJECT
public:
    ImageListViewController();
    ~ImageListViewController() override;

    ImageListViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImageListViewControllerDelegate* d) { delegate_ = d; }
    Size thumbnailSize() const { return thumbnailSize_; }
    void setThumbnailSize(Size s) { thumbnailSize_ = s; }
    Size thumbnailSpacing() const { return thumbnailSpacing_; }
    void setThumbnailSpacing(Size s) { thumbnailSpacing_ = s; }
    unsigned imagesLimit() const { return imagesLimit_; }
    void setImagesLimit(unsigned n) { imagesLimit_ = n; }
    bool readOnlyMode() const { return readOnly_; }
    void setReadOnlyMode(bool on);
    bool addImageButtonVisible() const { return false; }
    void setAddImageButtonVisible(bool) {}
    bool pickingImage() const { return picking_; }
    QFileDialog* panel() const { return panel_; }

    // A copy of the attachments, in thumbnail order.
    std::vector<ImageListObject> imageObjectsArray() const { return objects_; }
    const std::vector<QPointer<ImageView>>& imageViewArray() const { return imageViews_; }
    const std::vector<QPointer<TLImageButton>>& deleteButtonArray() const { return buttons_; }
    View* documentView() const;

    void addImage(const ImageListObject& object, bool animated = false);
    void addImagesFromArray(const std::vector<ImageListObject>& objects, bool animated = false);
    void deleteImage(const ImageListObject& object, bool animated = false);
    void removeAllImages();
    void tapDeleteImageButton(Button* button);
    // Picks one picture file from disk (the first of those chosen).
    void addImageButtonPressed(QObject* sender);
    void stopModalOpenPanel();
    // Adds the picture file as the dialog's choice would; answers the
    // localisation key of the refusal, or an empty text.
    QString addImageFromFile(const QString& path);

    // The dialog runner, replaceable by tests: answers the chosen files
    // (empty when cancelled).
    using FileChooser = std::function<QStringList(ImageListViewController*)>;
    static void setFileChooser(FileChooser chooser);

protected:
    View* buildView() override;

private:
    void place(long index);

    ImageListViewControllerDelegate* delegate_ = nullptr;
    Size thumbnailSize_{40, 40};
    Size thumbnailSpacing_{10, 10};
    std::vector<ImageListObject> objects_;
    std::vector<QPointer<ImageView>> imageViews_;
    std::vector<QPointer<TLImageButton>> buttons_;
    bool readOnly_ = false;
    bool picking_ = false;
    QPointer<QFileDialog> panel_;
    unsigned imagesLimit_ = 0;
    QPointer<platform::ui::ScrollView> scroll_;
    QPointer<View> document_;
};
