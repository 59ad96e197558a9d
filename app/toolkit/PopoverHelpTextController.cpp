/*
 * Builds a popover whose size follows its help text. The view starts with placeholder frames, the
 * text is measured in the label's own font and line break mode, and label, view and popover
 * content size are then set from that result.
 */
#include "app/toolkit/PopoverHelpTextController.h"

#include "app/toolkit/IOSCompatibility.h"

using namespace platform::ui;

View* PopoverHelpTextController::buildView()
{
    auto* root = new TLView({0, 0, 300, 60});
    textLabel_ = TextField::label(QString(), {10, 10, 280, 40});
    textLabel_->setLineBreakMode(0);
    textLabel_->setFont(systemFont(12));
    root->addSubview(textLabel_);
    return root;
}

std::shared_ptr<TLPopoverController> PopoverHelpTextController::createPopoverWithText(const QString& text)
{
    auto c = std::make_unique<PopoverHelpTextController>();
    View* v = c->view();
    TextField* label = c->textLabel();
    const QFont font = label ? label->font() : systemFont(12);
    // Text measured at 200 by 30 gives a label of 210 by 50 and a view of 230 by 70.
    const Size t = sizeWithFont(text, font, {280, 2000}, label ? label->lineBreakMode() : 0);
    const Size labelSize{t.width + 10, t.height + 20};
    const Size viewSize{labelSize.width + 20, labelSize.height + 20};
    v->setFrame({0, 0, viewSize.width, viewSize.height});
    if (label) {
        label->setFrame({10, 10, labelSize.width, labelSize.height});
        label->setStringValue(text);
    }
    c->setContentSizeForViewInPopover(v->frame().size);
    return std::make_shared<TLPopoverController>(std::move(c));
}
