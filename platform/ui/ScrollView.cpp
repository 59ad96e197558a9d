#include "platform/ui/ScrollView.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace platform::ui {

ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidgetResizable(false);
    area_->setGeometry(rect());
    area_->show();
}

ScrollView::~ScrollView()
{
    if (scrollAnimation_)
        scrollAnimation_->stop();
}

void ScrollView::setDocumentView(View* v)
{
    if (document_ == v)
        return;
    if (document_)
        delete area_->takeWidget();
    document_ = v;
    if (!v)
        return;
    area_->setWidget(v);  // the area owns and places the document
    v->resize(int(std::lround(v->frame().width())), int(std::lround(v->frame().height())));
    v->QWidget::setVisible(!v->hidden());
}

void ScrollView::setDocumentContentSize(Size s)
{
    if (document_)
        document_->setFrameSize(s);
}

Size ScrollView::contentSize() const
{
    const QSize vp = area_->viewport()->size();
    return {double(vp.width()), double(vp.height())};
}

Rect ScrollView::documentVisibleRect() const
{
    if (!document_)
        return {};
    const QSize vp = area_->viewport()->size();
    const double left = area_->horizontalScrollBar()->value();
    const double top = area_->verticalScrollBar()->value();
    const double w = std::min<double>(vp.width(), document_->width());
    const double h = std::min<double>(vp.height(), document_->height());
    const double y = document_->isFlipped() ? top : document_->height() - top - h;
    return {left, y, w, h};
}

void ScrollView::setContentOffset(Point p, bool animated)
{
    if (!document_)
        return;
    const QSize vp = area_->viewport()->size();
    const double h = std::min<double>(vp.height(), document_->height());
    const int left = int(std::lround(p.x));
    const int top = int(std::lround(document_->isFlipped() ? p.y : document_->height() - p.y - h));
    if (scrollAnimation_)
        scrollAnimation_->stop();
    if (!animated) {
        area_->horizontalScrollBar()->setValue(left);
        area_->verticalScrollBar()->setValue(top);
        return;
    }
    auto* a = new QVariantAnimation(this);
    const QPoint from(area_->horizontalScrollBar()->value(), area_->verticalScrollBar()->value());
    a->setStartValue(QPointF(from));
    a->setEndValue(QPointF(left, top));
    a->setDuration(200);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const QPointF pt = v.toPointF();
        area_->horizontalScrollBar()->setValue(int(std::lround(pt.x())));
        area_->verticalScrollBar()->setValue(int(std::lround(pt.y())));
    });
    scrollAnimation_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollView::scrollRectToVisible(const Rect& r)
{
    if (!document_)
        return;
    const QRect q = toQtRect(r, document_->height(), document_->isFlipped());
    area_->ensureVisible(q.center().x(), q.center().y(), q.width() / 2, q.height() / 2);
}

void ScrollView::setHasVerticalScroller(bool on)
{
    area_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setHasHorizontalScroller(bool on)
{
    area_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setDrawsBackground(bool on)
{
    area_->viewport()->setAutoFillBackground(on);
    area_->setAutoFillBackground(on);
}

void ScrollView::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    area_->setGeometry(rect());
}

// ---------------------------------------------------------------------------

TextView::TextView(const Rect& frame) : Control(frame)
{
    edit_ = new QPlainTextEdit(this);
    edit_->setGeometry(rect());
    edit_->setFont(font_);
    edit_->show();
    setFocusProxy(edit_);
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        if (textDidChange_) {
            auto fn = textDidChange_;
            fn(this);
        }
    });
}

QString TextView::stringValue() const
{
    return edit_->toPlainText();
}

void TextView::setStringValue(const QString& s)
{
    if (edit_->toPlainText() != s)
        edit_->setPlainText(s);
}

bool TextView::isEditable() const
{
    return !edit_->isReadOnly();
}

void TextView::setEditable(bool e)
{
    edit_->setReadOnly(!e);
}

void TextView::setFont(const QFont& f)
{
    Control::setFont(f);
    edit_->setFont(f);
}

void TextView::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    edit_->setGeometry(rect());
}

} // namespace platform::ui
