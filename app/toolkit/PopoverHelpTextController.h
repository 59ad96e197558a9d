#pragma once
// A help text in a popover: one label sized to the text, at most 280 points wide.
#include "app/toolkit/TLPopoverController.h"

#include <QPointer>

class PopoverHelpTextController : public TLViewController {
    Q_OBJECT
public:
    PopoverHelpTextController() : TLViewController(QStringLiteral("PopoverHelpTextController")) {}
    // A ready popover around a controller laid out for the (localised) text.
    static std::shared_ptr<TLPopoverController> createPopoverWithText(const QString& text);
    TextField* textLabel() const { return textLabel_; }

protected:
    View* buildView() override;

private:
    QPointer<TextField> textLabel_;
};
