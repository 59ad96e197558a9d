#pragma once
// A help text in a popover made of a main paragraph and titled
// sub-paragraphs that open and close like an accordion. Paragraphs are
// separated by a blank line; a later paragraph "Title: text" is a
// sub-paragraph, one without ": " is left out.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLPopoverController.h"
#include "platform/ui/ScrollView.h"

#include <QPointer>

class PopoverHelpDynamicTextController : public TLViewController {
    Q_OBJECT
public:
    PopoverHelpDynamicTextController() : TLViewController(QStringLiteral("PopoverHelpDynamicTextController")) {}
    static std::shared_ptr<TLPopoverController> createPopoverWithText(const QString& text);

    QString text() const { return text_; }
    void setText(const QString& text);
    void tapParagraphButton(QObject* sender);

    platform::ui::ScrollView* scrollView() const { return scrollView_; }
    TextField* mainParagraphTextLabel() const { return mainLabel_; }
    TextField* subParagraphExpandedTextLabel() const { return expandedLabel_; }
    QStringList subParagraphTitlesArray() const { return titles_; }
    QStringList subParagraphTextArray() const { return texts_; }
    std::vector<TLImageButton*> subParagraphButtonsArray() const;
    std::vector<double> subParagraphButtonsYPosArray() const { return buttonY_; }
    int expandedParagraph() const { return expanded_; }
    Size collapsedContentSize() const { return collapsed_; }

    void viewDidLoad() override;

protected:
    View* buildView() override;

private:
    void setDocumentSize(Size s);
    QString text_;
    QPointer<platform::ui::ScrollView> scrollView_;
    QPointer<TextField> mainLabel_;
    QPointer<TextField> expandedLabel_;
    QString mainParagraph_;
    QStringList titles_, texts_;
    std::vector<QPointer<TLImageButton>> buttons_;
    std::vector<double> buttonY_;
    int expanded_ = -1;
    Size collapsed_;
};
