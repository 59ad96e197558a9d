/*
 * Shows a help text as a main paragraph followed by titled rows, of which at most one is unfolded
 * by a tap. setText splits the text, lays out the label and buttons and records each button's
 * resting y and the folded document size. tapParagraphButton works from those records when it
 * opens or closes a row. The titles, texts, buttons and resting positions are matched by index, so
 * they have to stay in step.
 */
#include "app/toolkit/PopoverHelpDynamicTextController.h"

#include "platform/ui/Animation.h"

#include <cmath>
#include <limits>

using namespace platform::ui;

namespace {
constexpr double kAnimationSeconds = 0.25;
QTransform turned(double radians)
{
    QTransform t;
    t.rotateRadians(radians);
    return t;
}
} // namespace

View* PopoverHelpDynamicTextController::buildView()
{
    auto* root = new TLView({0, 0, 360, 300});
    scrollView_ = new ScrollView(root->bounds());
    scrollView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* doc = new TLView({0, 0, 360, 300});
    scrollView_->setDocumentView(doc);
    root->addSubview(scrollView_);
    mainLabel_ = TextField::label(QString(), {20, 20, 320, 20});
    doc->addSubview(mainLabel_);
    expandedLabel_ = TextField::label(QString(), {48, 0, 280, 0});
    // One label serves all rows: it is filled and placed beneath whichever row is opened.
    expandedLabel_->setHidden(true);
    doc->addSubview(expandedLabel_);
    return root;
}

void PopoverHelpDynamicTextController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    if (scrollView_) {
        // The layout counts y downwards from the top, which needs a flipped document view.
        if (auto* doc = qobject_cast<TLView*>(scrollView_->documentView()))
            doc->setFlipped(true);
    }
    expanded_ = -1;
    if (expandedLabel_)
        expandedLabel_->setStringValue(QString());
    // Emptying the lists here means this has to run before setText fills them, which is why
    // setText asks for the view first.
    titles_.clear();
    texts_.clear();
    buttons_.clear();
    buttonY_.clear();
    setContentSizeForViewInPopover(view()->frame().size);
}

std::shared_ptr<TLPopoverController> PopoverHelpDynamicTextController::createPopoverWithText(const QString& text)
{
    auto c = std::make_unique<PopoverHelpDynamicTextController>();
    c->view();
    c->setText(text);
    return std::make_shared<TLPopoverController>(std::move(c));
}

std::vector<TLImageButton*> PopoverHelpDynamicTextController::subParagraphButtonsArray() const
{
    std::vector<TLImageButton*> out;
    // The order is that of the titles, and an entry can be null, as the loops elsewhere allow for.
    for (const auto& b : buttons_)
        out.push_back(b.data());
    return out;
}

void PopoverHelpDynamicTextController::setDocumentSize(Size s)
{
    if (scrollView_ && scrollView_->documentView())
        scrollView_->documentView()->setFrameSize(s);
}

void PopoverHelpDynamicTextController::setText(const QString& text)
{
    view();
    text_ = text;
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    mainParagraph_ = paragraphs.value(0);
    // "Intro", "Cost: what you pay" and "Note", parted by blank lines, give the main paragraph
    // "Intro" and one row "Cost" with the text "what you pay". "Note" has no ": " and is dropped.
    // Only the first ": " splits, so later ones stay in the text.
    for (int i = 1; i < paragraphs.size(); ++i) {
        const int sep = paragraphs[i].indexOf(QStringLiteral(": "));
        if (sep < 0)
            continue;
        titles_ << paragraphs[i].left(sep);
        texts_ << paragraphs[i].mid(sep + 2);
    }
    if (!mainLabel_ || !scrollView_)
        return;
    View* doc = scrollView_->documentView();
    mainLabel_->setStringValue(mainParagraph_);
    const double w = std::trunc(view()->frame().width() - 40);
    // The unlimited height leaves the width as the only limit: a view 360 wide wraps at 320.
    const Size p = sizeWithFont(mainParagraph_, mainLabel_->font(), {w, std::numeric_limits<double>::max()}, mainLabel_->lineBreakMode());
    mainLabel_->setFrame({20, 20, p.width - 15, p.height + 20});
    mainLabel_->setHidden(false);
    // The label ends at p.height + 40, so the first row starts about 10 below it.
    double y = std::trunc(p.height + 20 + 30);
    for (auto& b : buttons_) {
        if (b) {
            b->removeFromSuperview();
            b->deleteLater();
        }
    }
    buttons_.clear();
    buttonY_.clear();
    const QImage arrow = imageNamed(QStringLiteral("btnHelpArrow_1"));
    const QImage arrowSelected = imageNamed(QStringLiteral("btnHelpArrow_selected"));
    // Without the picture a 12 by 12 space is kept: the image sits at y = 6, and the title starts
    // at x = 22 with a width of 278.
    const double iw = arrow.isNull() ? 12 : arrow.width(), ih = arrow.isNull() ? 12 : arrow.height();
    for (const QString& title : titles_) {
        auto* b = new TLImageButton({20, y, 300, 24});
        b->setImage(arrow);
        b->setAlternateImage(arrowSelected);
        b->setImageViewTransform(turned(-M_PI / 2));
        b->setImageRect({0, (24 - ih) / 2, iw, ih});
        b->setTextRect({iw + 10, 0, 300 - iw - 10, 24});
        b->setTitle(title);
        b->setTitleColor(QColor(Qt::black), 0);
        b->setHandleMouseDownEvent(true);
        b->setHandler([this](Control* sender) { tapParagraphButton(sender); });
        buttonY_.push_back(y);
        y += 34;
        doc->addSubview(b);
        buttons_.emplace_back(b);
    }
    y += 20;
    // With p.height = 40, two rows rest at 90 and 124, y then stands at 158, and the folded height
    // is 178. tapParagraphButton returns to this size when a row is closed.
    collapsed_ = {view()->frame().width(), y};
    setDocumentSize(collapsed_);
    scrollView_->scrollToTop();
}

void PopoverHelpDynamicTextController::tapParagraphButton(QObject* sender)
{
    auto* button = qobject_cast<TLImageButton*>(sender);
    if (!button || !expandedLabel_)
        return;
    int i = -1;
    for (size_t k = 0; k < buttons_.size(); ++k) {
        if (buttons_[k] == button)
            i = int(k);
    }
    if (i < 0)
        return;
    // A tap on the open row closes it: the buttons glide back to their recorded places.
    if (i == expanded_) {
        expanded_ = -1;
        button->setImageViewTransform(turned(-M_PI / 2));
        for (size_t k = 0; k < buttons_.size(); ++k) {
            if (TLImageButton* b = buttons_[k])
                animateFrame(b, {b->x(), buttonY_[k], b->width(), b->height()}, kAnimationSeconds);
        }
        expandedLabel_->setHidden(true);
        setDocumentSize(collapsed_);
        return;
    }
    expanded_ = i;
    // The text starts at x = 48, so taking off 67 leaves 19 free on the right.
    const double w = std::trunc(view()->frame().width()) - 67;
    const Size m = sizeWithFont(texts_.value(i), expandedLabel_->font(), {w, std::numeric_limits<double>::max()}, expandedLabel_->lineBreakMode());
    // The added 1 makes up for the truncation, so the text is not cut: a width of 100.4 becomes
    // 101.
    const double tw = std::trunc(m.width) + 1, th = std::trunc(m.height + 5) + 1;
    expandedLabel_->setStringValue(texts_.value(i));
    // The label starts with no height under the button's present position, which may still be
    // shifted by another open row, and grows towards the resting one.
    expandedLabel_->setFrame({48, button->y() + 30, tw, 0});
    expandedLabel_->setHidden(false);
    animateFrame(expandedLabel_, {48, buttonY_[size_t(i)] + 30, tw, th}, kAnimationSeconds);
    for (size_t k = 0; k < buttons_.size(); ++k) {
        TLImageButton* b = buttons_[k];
        if (!b)
            continue;
        b->setImageViewTransform(turned(int(k) == i ? 0 : -M_PI / 2));
        b->setNeedsDisplay();
        // Shifts are counted from the resting position, not the present one, so going straight
        // from one open row to another does not add them up. With rests at 90, 124 and 158 and th
        // = 36, opening the first row gives 90, 160 and 194.
        const double ty = int(k) > i ? buttonY_[k] + th : buttonY_[k];
        animateFrame(b, {b->x(), ty, b->width(), b->height()}, kAnimationSeconds);
    }
    setDocumentSize({view()->frame().width(), collapsed_.height + th});
}
