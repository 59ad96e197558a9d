/*
 * Paints a picture button from the state kept in its cell, and wraps a Qt splitter as a view. The
 * setters store colours, margins and shadow in the cell and ask for a repaint; drawCell then reads
 * them back, layering background picture, picture, title shadow and title. The split view leaves
 * the arranging of panes to its QSplitter and keeps it as large as itself.
 */
#include "app/toolkit/TLImageButton.h"

QColor TLImageButtonCell::currentTextColor(bool highlighted) const
{
    const QColor& c = highlighted ? highlightTextColor : textColor;
    return c.isValid() ? c : defaultTextColor();
}

Rect TLImageButtonCell::backgroundRect(const Rect& f) const
{
    // A 100 by 30 frame at the origin with insets left 4, right 4, top 2 and bottom 3 gives x 4, y
    // 2, width 92, height 24.
    const auto& i = backgroundInsets;
    // The bottom inset is taken off the height twice; the top one only moves the picture.
    return {f.x() + i.left, f.y() + i.top, f.width() - i.left - i.right, f.height() - 2 * i.bottom};
}

// Margins win over textRect. As topTextMargin starts at -2, textRect counts only once both margins
// are 0. The left margin comes off both sides, so 10 in a width of 100 leaves 80; the top margin
// shifts the title without changing its height.
Rect TLImageButtonCell::titleRect(const Rect& f) const
{
    if (leftTextMargin != 0 || topTextMargin != 0)
        return {f.x() + leftTextMargin, f.y() + topTextMargin, f.width() - 2 * leftTextMargin, f.height()};
    if (!textRect.isZero())
        return textRect;
    return f;
}

TLImageButton::TLImageButton(const Rect& frame) : Button(frame, Type::MomentaryPushIn, false)
{
    setImageScaling(0);
}

TLImageButton* TLImageButton::buttonWithType(int)
{
    auto* b = new TLImageButton(Rect());
    b->setTitle(QStringLiteral(""));
    b->setImageScaling(1);
    return b;
}

void TLImageButton::setToGenericImages()
{
    setImage(platform::ui::imageNamed(QStringLiteral("generic_button")));
    setAlternateImage(platform::ui::imageNamed(QStringLiteral("generic_button_selected")));
}

void TLImageButton::setTitleColor(const QColor& c, int state)
{
    if (state == 0)
        cell_.textColor = c;
    else if (state == 69)
        cell_.highlightTextColor = c;
    update();
}

void TLImageButton::setShadowOffset(Size offset, const QColor& color)
{
    cell_.hasShadow = true;
    cell_.shadowOffset = offset;
    cell_.shadowColor = color;
    cell_.shadowBlur = shadowBlurRadiusForOffset(offset);
    update();
}

void TLImageButton::setTextMargin(double left, double top, Button* forButton)
{
    if (auto* b = qobject_cast<TLImageButton*>(forButton)) {
        b->cell_.leftTextMargin = left;
        b->cell_.topTextMargin = top;
        b->update();
    }
}

bool TLImageButton::mouseDown(const platform::ui::MouseEvent& e)
{
    // Disabled buttons and other mouse buttons take the usual path; a press handled below never
    // reaches Button::mouseDown.
    if (!handleMouseDown_ || !isEnabled() || e.button != Qt::LeftButton)
        return Button::mouseDown(e);
    sendAction();
    return true;
}

void TLImageButton::drawCell(const Rect& f, platform::ui::DrawContext& ctx)
{
    if (!cell_.backgroundImage.isNull())
        ctx.drawImage(cell_.backgroundImage, cell_.backgroundRect(f));
    const QImage& pic = isHighlighted() && !alternateImage().isNull() ? alternateImage() : image();
    if (!pic.isNull()) {
        const Rect r = cell_.imageRect.isZero() ? f : cell_.imageRect;
        QPainter& p = ctx.painter();
        p.save();
        const QRectF q = ctx.toQt(r);
        // With the origin moved to the centre first, a rotation or scale in imageViewTransform
        // acts about the middle of the picture, not its corner.
        p.translate(q.center());
        p.setTransform(cell_.imageViewTransform, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(-q.width() * 0.5, -q.height() * 0.5, q.width(), q.height()), pic);
        p.restore();
    }
    if (title().isEmpty())
        return;
    const Rect tr = cell_.titleRect(f);
    QColor c = cell_.currentTextColor(isHighlighted());
    if (!isEnabled())
        c.setAlphaF(c.alphaF() * 0.45);
    if (cell_.hasShadow && cell_.shadowColor.isValid()) {
        // The shadow offset is in the unflipped sense: positive height lifts it.
        Rect sr = tr;
        sr.origin.x += cell_.shadowOffset.width;
        sr.origin.y -= cell_.shadowOffset.height;
        ctx.drawText(title(), sr, font(), cell_.shadowColor, alignment());
    }
    ctx.drawText(title(), tr, font(), c, alignment());
}

#include <QSplitter>

QVSplitView::QVSplitView(const Rect& frame, bool vertical) : View(frame)
{
    // The flag gives the divider's direction while Qt names the direction in which panes line up,
    // so a vertical divider means Qt::Horizontal.
    splitter_ = new QSplitter(vertical ? Qt::Horizontal : Qt::Vertical, this);
    splitter_->setHandleWidth(int(dividerThickness()));
    splitter_->setChildrenCollapsible(false);
    splitter_->setGeometry(rect());
    splitter_->show();
}

void QVSplitView::addArrangedSubview(View* v)
{
    if (!v)
        return;
    splitter_->addWidget(v);
    // Qt hides a widget when its parent changes, so visibility is set again from the view's own
    // hidden flag.
    v->QWidget::setVisible(!v->hidden());
}

void QVSplitView::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    splitter_->setGeometry(rect());
}
