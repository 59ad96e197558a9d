#pragma once
// The receipts of a transaction: an embedded image list with an attach
// button that highlights while a file is dragged over the form. No notices.
#include "app/transactions/fields/ImageListViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/transactions/fields/FieldControls.h"

class AttachImagesField : public TransactionDataSelectorField, public ImageListViewControllerDelegate {
    Q_OBJECT
public:
    AttachImagesField();
    ~AttachImagesField() override;

    ImageListViewController* imageListViewController() const { return list_.get(); }
    FieldPopUpButton* attachImageButton() const { return attachBtn_; }
    std::vector<ImageListObject> imagesArray() const;
    void setImagesArray(const std::vector<ImageListObject>& images);
    bool highlighted() const;
    void setHighlighted(bool on);
    void tapAddImage(QObject* sender);
    void stopModalOpenPanel();

    void localize() override;
    void imageDidRemoved(const ImageListObject&) override {}

protected:
    void buildLayout() override;

private:
    std::unique_ptr<ImageListViewController> list_;
    QPointer<FieldPopUpButton> attachBtn_;
};
