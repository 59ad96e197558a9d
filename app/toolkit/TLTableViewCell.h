#pragma once
// The row views of the lists. TLTableViewCell has outlets for a label, a
// picture, a colour mark, a thin top line and an indented part, a stored
// selected state, a keyboard highlight behind its content and a contextual
// menu over the whole row. TLBaseTableViewCell is the light form with only
// the selected state, the highlight and the menu.
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLTableCell.h"
#include "platform/ui/Menu.h"

#include <QPointer>
#include <memory>

// The keyboard highlight: a picture stretched over the row; a soft colour
// stands in while the picture is missing.
class TLCellHighlightView : public View {
    Q_OBJECT
public:
    TLCellHighlightView(const Rect& frame, const QString& imageName);
    QImage image() const { return image_; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QImage image_;
};

class TLTableViewCell : public TLView, public TLTableCell {
    Q_OBJECT
public:
    explicit TLTableViewCell(const Rect& frame = {0, 0, 320, 44});
    ~TLTableViewCell() override;

    // A cell of the class, built from the layout named after it when one is
    // registered (its owner's view is the cell), else in code.
    template <typename T>
    static T* create()
    {
        if (auto* v = dynamic_cast<T*>(createWithNibNamed(QString::fromLatin1(T::staticMetaObject.className()))))
            return v;
        return new T();
    }
    // The view of the layout of the name (null when there is none).
    static View* createWithNibNamed(const QString& name);

    TextField* textLabel() const { return textLabel_; }
    void setTextLabel(TextField* t) { textLabel_ = t; }
    ImageView* imageView() const { return imageView_; }
    void setImageView(ImageView* i) { imageView_ = i; }
    ImageView* horizontalLineTop() const { return lineTop_; }
    void setHorizontalLineTop(ImageView* i) { lineTop_ = i; }
    TLView* colorMarkView() const { return colorMark_; }
    void setColorMarkView(TLView* v) { colorMark_ = v; }
    View* indentView() const { return indentView_; }
    void setIndentView(View* v) { indentView_ = v; }
    long indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(long w) { indentationWidth_ = w; }

    bool selected() const { return selected_; }
    void setSelected(bool selected, bool animated) override;
    void changeBackgroundColor(bool on) override;
    bool showsKeyboardHighlight() const { return selectedBackgroundImage_ && selectedBackgroundImage_->superview() == this; }
    bool showHorizontalLineTop() const { return showLineTop_; }
    void setShowHorizontalLineTop(bool show);
    void setIndentationLevel(long level);

    platform::ui::Menu* menu() const { return menu_.get(); }
    void setMenu(std::shared_ptr<platform::ui::Menu> menu) { menu_ = std::move(menu); }

    QColor defaultCellBackgroundColor() const { return defaultBackground_; }
    QColor selectedCellBackgroundColor() const { return selectedBackground_; }
    TLCellHighlightView* selectedBackgroundImage() const { return selectedBackgroundImage_; }

protected:
    bool rightMouseDown(const platform::ui::MouseEvent& e) override;

private:
    QPointer<TextField> textLabel_;
    QPointer<ImageView> imageView_;
    QPointer<ImageView> lineTop_;
    QPointer<TLView> colorMark_;
    QPointer<View> indentView_;
    long indentationWidth_ = 0;
    bool showLineTop_ = false;
    bool selected_ = false;
    QColor defaultBackground_;
    QColor selectedBackground_;
    QPointer<TLCellHighlightView> selectedBackgroundImage_;
    std::shared_ptr<platform::ui::Menu> menu_;
};

class TLBaseTableViewCell : public TLView, public TLTableCell {
    Q_OBJECT
public:
    explicit TLBaseTableViewCell(const Rect& frame = {0, 0, 320, 44});
    ~TLBaseTableViewCell() override;

    bool selected() const { return selected_; }
    void setSelected(bool selected, bool animated) override;
    void changeBackgroundColor(bool on) override;
    bool showsKeyboardHighlight() const { return selectedBackgroundImage_ && selectedBackgroundImage_->superview() == this; }
    platform::ui::Menu* menu() const { return menu_.get(); }
    void setMenu(std::shared_ptr<platform::ui::Menu> menu) { menu_ = std::move(menu); }
    QColor defaultCellBackgroundColor() const { return defaultBackground_; }
    QColor selectedCellBackgroundColor() const { return selectedBackground_; }

protected:
    bool rightMouseDown(const platform::ui::MouseEvent& e) override;

private:
    bool selected_ = false;
    QColor defaultBackground_;
    QColor selectedBackground_;
    QPointer<TLCellHighlightView> selectedBackgroundImage_;
    std::shared_ptr<platform::ui::Menu> menu_;
};
