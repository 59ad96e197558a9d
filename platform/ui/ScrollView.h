#pragma once
// A scroll view shows part of a larger document view; the visible part's
// origin in the document's coordinates is the content offset. A multi-line
// text view is a scroll view of its own, backed by Qt's plain-text editor.
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

#include <QPointer>

class QScrollArea;
class QPlainTextEdit;
class QVariantAnimation;

namespace platform::ui {

class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    View* documentView() const { return document_; }
    // The scroll view takes the document view over.
    void setDocumentView(View* v);
    void setDocumentContentSize(Size s);
    Size contentSize() const;
    // The document's visible rectangle, in the document's coordinates.
    Rect documentVisibleRect() const;
    Point contentOffset() const { return documentVisibleRect().origin; }
    void setContentOffset(Point p, bool animated = false);
    void scrollRectToVisible(const Rect& documentRect);
    void setHasVerticalScroller(bool on);
    void setHasHorizontalScroller(bool on);
    void setDrawsBackground(bool on);
    QScrollArea* scrollArea() const { return area_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QScrollArea* area_;
    QPointer<View> document_;
    QPointer<QVariantAnimation> scrollAnimation_;
};

class TextView : public Control {
    Q_OBJECT
public:
    explicit TextView(const Rect& frame = {});
    QString stringValue() const override;
    void setStringValue(const QString& s) override;
    bool isEditable() const;
    void setEditable(bool e);
    void setFont(const QFont& f) override;
    bool acceptsFirstResponder() const override { return true; }
    void setTextDidChange(std::function<void(TextView*)> fn) { textDidChange_ = std::move(fn); }
    QPlainTextEdit* qtEditor() const { return edit_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QPlainTextEdit* edit_;
    std::function<void(TextView*)> textDidChange_;
};

} // namespace platform::ui
