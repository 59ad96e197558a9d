/*
 * Puts an attach button and an embedded image list side by side in a form field. The list
 * controller holds the pictures, and the field passes reading, replacing, adding and closing the
 * open panel on to it. Both parts are made in buildLayout(); before that the calls do nothing or
 * give an empty result.
 */
#include "app/transactions/fields/AttachImagesField.h"

#include "app/transactions/fields/StoredImageData.h"

#include "core/foundation/StringsLocalizer.h"

using namespace platform::ui;

AttachImagesField::AttachImagesField() : TransactionDataSelectorField({0, 0, 400, 60})
{
    storedimages::reportUnsavedPictures();
}

AttachImagesField::~AttachImagesField()
{
    // list_ is destroyed only after this body, so it must first forget the field as its delegate.
    if (list_)
        list_->setDelegate(nullptr);
}

void AttachImagesField::buildLayout()
{
    const double w = width();
    addTitleLabel()->setFrame({12, 0, 110, 35});
    auto* attach = new FieldPopUpButton({130, 0, 110, 35});
    attach->setShowsChevron(false);
    addSubview(attach);
    attachBtn_ = attach;
    list_ = std::make_unique<ImageListViewController>();
    View* strip = list_->view();
    // At the initial width of 400 the strip gets 400 - 250 - 12 = 138, and it alone takes up later
    // changes in width.
    strip->setFrame({250, 0, w - 250 - 12, 60});
    strip->setAutoresizingMask(WidthSizable);
    addSubview(strip);
    list_->setDelegate(this);
    QPointer<AttachImagesField> self(this);
    attach->setHandler([self](Control* c) {
        if (self)
            self->tapAddImage(c);
    });
}

void AttachImagesField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_INCOME_LBL7")));
    if (attachBtn_)
        attachBtn_->setTitle(LSTR(QStringLiteral("LBL_ATTACH_FILE")));
    if (list_)
        list_->setAddImageButtonVisible(true);
    setFirstResponderCapableFields({attachBtn_.data()});
}

std::vector<ImageListObject> AttachImagesField::imagesArray() const
{
    return list_ ? list_->imageObjectsArray() : std::vector<ImageListObject>{};
}

void AttachImagesField::setImagesArray(const std::vector<ImageListObject>& images)
{
    if (!list_)
        return;
    // Emptied first, so the given pictures replace the old ones instead of joining them.
    list_->removeAllImages();
    list_->addImagesFromArray(images, false);
}

bool AttachImagesField::highlighted() const
{
    return attachBtn_ && attachBtn_->isHighlighted();
}

void AttachImagesField::setHighlighted(bool on)
{
    if (!attachBtn_)
        return;
    attachBtn_->setHighlighted(on);
    // The picture is swapped along with the button's state, which is also what highlighted() reads
    // back.
    attachBtn_->setImage(imageNamed(on ? QStringLiteral("btn_attach_file_selected") : QStringLiteral("btn_attach_file")));
}

void AttachImagesField::tapAddImage(QObject* sender)
{
    if (list_)
        list_->addImageButtonPressed(sender);
}

void AttachImagesField::stopModalOpenPanel()
{
    if (list_)
        list_->stopModalOpenPanel();
}
