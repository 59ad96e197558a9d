// The login and multi-factor forms of the connect screen: native inputs
// built from the bank's field tree, their place in the form area, the Tab
// order, validation, disabling while a request runs, and the remembered
// login values. Views use top-down coordinates.
#include "app/onlinebanking/YodleeConnectVC.h"

#include "app/transactions/fields/FieldControls.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/online/yodlee/OnlineBankLoginFormsManager.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>

using platform::ui::ImageView;
using platform::ui::PopUpButton;
using platform::ui::TextField;

namespace {

// An input sits in the middle of its row: (32 - 22) / 2 puts it 5 points below the row's top edge.
constexpr double kRowHeight = 32;
constexpr double kInputHeight = 22;
// The least height of a multi-factor row, which is exactly a one-line label, the gap and an input:
// 22 + 8 + 22 = 52.
constexpr double kMFARowHeight = 52;
constexpr double kGap = 8;

// The input of a field as this screen builds it: the library's abstract
// input, and the view the user types into.
class ViewInput : public OnlineBankLoginFieldInput {
public:
    // Null once the view is destroyed, because both inputs below hold their view through a
    // QPointer. Callers test the result before using it.
    virtual View* inputView() const = 0;
};

// A text input: its text, or no value while it is empty.
class TextInput : public ViewInput {
public:
    explicit TextInput(TextField* field) : field_(field) {}
    View* inputView() const override { return field_; }
    QVariant inputValue() const override
    {
        // An invalid QVariant stands for "nothing entered", which validateFields() counts as
        // missing on a field that isn't optional.
        if (!field_ || field_->stringValue().isEmpty())
            return {};
        return field_->stringValue();
    }
    void setInputValue(const QVariant& value) override
    {
        if (field_)
            field_->setStringValue(value.toString());
    }

private:
    // The view belongs to the form's view tree, while this object hangs on the field tree. When a
    // rebuilt form deletes its old views, the pointer turns null instead of dangling.
    QPointer<TextField> field_;
};

// A choice: the value carried by the selected item.
class ChoiceInput : public ViewInput {
public:
    explicit ChoiceInput(PopUpButton* button) : button_(button) {}
    View* inputView() const override { return button_; }
    QVariant inputValue() const override
    {
        // Without items nothing is selected, and the field reads as having no value. Otherwise the
        // value is the one carried by the item, which may differ from the title on screen.
        if (!button_ || !button_->selectedItem())
            return {};
        return button_->selectedItem()->representedObject();
    }
    void setInputValue(const QVariant& value) override
    {
        if (!button_)
            return;
        // Values compare as text: remembered values come back from the
        // defaults file as text whatever they were.
        for (long i = 0; i < button_->numberOfItems(); ++i)
            if (button_->itemAtIndex(i)->representedObject().toString() == value.toString())
                return button_->selectItemAtIndex(i);
    }

private:
    QPointer<PopUpButton> button_;
};

// Null for a field without an attached input, such as a container, a composed field or a login
// type the form doesn't know. The walks over the field tree below rely on this to pass over such
// fields.
View* inputView(const OnlineBankLoginFieldPtr& f)
{
    auto* input = dynamic_cast<ViewInput*>(f->valueInputView.get());
    return input ? input->inputView() : nullptr;
}

void attach(const OnlineBankLoginFieldPtr& f, OnlineBankLoginFieldInputPtr input)
{
    f->valueInputView = std::move(input);
}

// The caller has to put the returned view into a parent, which then owns it.
TextField* textInput(const Rect& frame, const QString& placeholder, bool secure)
{
    auto* t = new TextField(frame);
    t->setPlaceholder(placeholder);
    t->setToolTip(placeholder);
    t->setSecure(secure);
    t->setAutoresizingMask(View::WidthSizable);
    return t;
}

// The titles set the number of items and the values are paired with them by index. With three
// titles and two values, the third item carries an invalid QVariant, so choosing it counts as no
// input. The first item starts selected, so a list with items has a selection from the beginning.
PopUpButton* choiceInput(const Rect& frame, const QVariantList& titles, const QVariantList& values)
{
    auto* p = new PopUpButton(frame);
    p->setAutoresizingMask(View::WidthSizable);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        p->addItemWithTitle(titles.at(i).toString());
        p->itemAtIndex(p->numberOfItems() - 1)->setRepresentedObject(values.value(i));
    }
    if (p->numberOfItems() > 0)
        p->selectItemAtIndex(0);
    return p;
}

// Flipped, so y grows downwards and the builders below can stack children by adding up heights.
TLView* flippedView(const Rect& frame)
{
    auto* v = new TLView(frame);
    v->setFlipped(true);
    v->setBackgroundColor(Qt::transparent);
    v->setAutoresizingMask(View::WidthSizable);
    return v;
}

QString frameText(const View* v)
{
    const Rect f = v->frame();
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(f.origin.x).arg(f.origin.y).arg(f.size.width).arg(f.size.height);
}

QString requiredMark(const OnlineBankLoginFieldPtr& f, const QString& text)
{
    return f->isOptional ? text : text + QStringLiteral("*");
}

// The kinds of login input, by the provider's exact type name.
enum class LoginInput { Text, Secure, Choice, None };

// The comparison is exact and case-sensitive. A type that isn't listed yields None: its row then
// shows a label without an input, and validation passes over it.
LoginInput loginInputFor(const QString& type)
{
    static const QStringList text = {QStringLiteral("TEXT"), QStringLiteral("IF_LOGIN"), QStringLiteral("TOKEN"), QStringLiteral("CONSUMER_ID"),
                                     QStringLiteral("REFRESH_TOKEN"), QStringLiteral("EXPIRES_IN"), QStringLiteral("TOKEN_TYPE")};
    if (text.contains(type))
        return LoginInput::Text;
    if (type == QLatin1String("IF_PASSWORD") || type == QLatin1String("TOKEN_SECRET"))
        return LoginInput::Secure;
    if (type == QLatin1String("OPTIONS"))
        return LoginInput::Choice;
    return LoginInput::None;
}

} // namespace

void YodleeConnectVC::adjustTextFieldFontSize(TextField* label, const QString& text)
{
    if (!label)
        return;
    // pointSizeF() is -1 for a font whose size was set in pixels; 13 is the starting size then.
    double size = label->font().pointSizeF() > 0 ? label->font().pointSizeF() : 13;
    // Measures the text wrapped at the label's width. The 10000 only gives the wrapped text enough
    // room to report its full height.
    auto textHeight = [&](const QFont& font) {
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, label->width(), 10000), Qt::TextWordWrap, text).height();
    };
    while (size > 6 && (label->height() < textHeight(label->font()) || label->height() < textHeight(platform::ui::systemFont(size))))
        size -= 1;
    label->setFont(platform::ui::systemFont(size));
    label->setStringValue(text);
}

// Builds the views by recursion. A container stacks its children, a composed field puts its parts
// side by side behind one label, and a plain field becomes a label and an input. With a form area
// 500 wide, W is 450, split into 180 for the label and 270 for the input. The result can be null
// for a composed field's part of unknown type.
View* YodleeConnectVC::createViewFromLoginField(const OnlineBankLoginFieldPtr& field)
{
    const double W = 0.9 * formArea_->width();
    const double L = 0.4 * W;
    const double V = W - L;
    auto label = [&](const OnlineBankLoginFieldPtr& f) {
        auto* l = TextField::label(requiredMark(f, f->displayName), Rect(0, 0, L, kRowHeight));
        l->setToolTip(f->displayName);
        l->setTextColor(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0));
        l->setLineBreakMode(0);
        // The font is fitted while the label still has the full row height to fit into; only
        // afterwards is the frame cut down to the text. In the other order the fitting would
        // measure against the reduced height.
        adjustTextFieldFontSize(l, requiredMark(f, f->displayName));
        // The text sits in the middle of its row, beside the input.
        const double textHeight = std::min(kRowHeight, l->heightForWidth(L));
        l->setFrame(Rect(0, (kRowHeight - textHeight) / 2, L, textHeight));
        return l;
    };
    if (field->isContainerField) {
        // Starts with no height because the children decide it; the final size is set after the
        // loop. A container without children stays 0 high.
        auto* group = flippedView(Rect(0, 0, W, 0));
        double height = 0;
        for (size_t i = 0; i < field->childFields.size(); ++i) {
            View* child = createViewFromLoginField(field->childFields[i]);
            child->setFrameOrigin({0, height});
            group->addSubview(child);
            height += child->height();
            const bool last = i + 1 == field->childFields.size();
            if (last)
                break;
            // Children that are all needed are 8 apart. Alternatives are 18 apart, with the "or"
            // label between them: 3 + 12 + 3. Two rows of 32 thus make a group of 72 or of 82. The
            // last child has left the loop already, so no space trails it.
            if (field->childsConjuctionOpAND) {
                height += 8;
                continue;
            }
            height += 3;
            auto* orLabel = TextField::label(LSTR(QStringLiteral("LBL_OR")), Rect(0.25 * W, height, 0.5 * W, 12));
            QFont f = orLabel->font();
            f.setPointSizeF(10);
            orLabel->setFont(f);
            orLabel->setAlignment(Qt::AlignHCenter);
            orLabel->setTextColor(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0));
            orLabel->setAutoresizingMask(View::MinXMargin | View::MaxXMargin);
            group->addSubview(orLabel);
            height += 12 + 3;
        }
        group->setFrameSize({W, height});
        return group;
    }
    auto* row = flippedView(Rect(0, 0, W, kRowHeight));
    if (field->isComposedField) {
        row->addSubview(label(field));
        auto* parts = flippedView(Rect(L, 0, V, kRowHeight));
        row->addSubview(parts);
        // Each part counts its size plus 2 units that no input uses, which leaves room for the
        // gaps. Parts of size 3, 3 and 4 in a width of 270 give a total of 16 and widths of
        // 50.625, 50.625 and 67.5, starting at x = 0, 51 and 102.
        double total = 2.0 * double(field->fieldComponentsArray.size());
        for (const auto& part : field->fieldComponentsArray)
            total += double(part->size);
        double x = 0;
        for (const auto& part : field->fieldComponentsArray) {
            View* input = createViewFromLoginField(part);
            const double width = total > 0 ? double(part->size) * V / total : 0;
            // A part of unknown type has no view, but x still moves on, so the parts after it keep
            // their places.
            if (input) {
                input->setFrame(Rect(x, (kRowHeight - kInputHeight) / 2, width, kInputHeight));
                // Overrides the width-sizable mask the input was built with; parts that each
                // stretched with the row would run into their neighbours.
                input->setAutoresizingMask(View::NotSizable);
                parts->addSubview(input);
                logMessage("General", LogLevel::Info, "OB login form: compField created:%@", frameText(input));
            }
            x = std::floor(x + width + 1);
        }
        logMessage("General", LogLevel::Info, "OB login form: field created:%@", frameText(row));
        return row;
    }
    // A part gets no placeholder or label of its own, since the label of the composed row speaks
    // for all parts. It does get its own attached input, so each part is read and validated
    // separately.
    const bool part = field->isComposedFieldChild;
    View* input = nullptr;
    switch (loginInputFor(field->fieldType)) {
    case LoginInput::Text:
    case LoginInput::Secure: {
        auto* t = textInput(Rect(L, (kRowHeight - kInputHeight) / 2, V, kInputHeight), part ? QString() : field->displayName,
                            loginInputFor(field->fieldType) == LoginInput::Secure);
        attach(field, std::make_shared<TextInput>(t));
        input = t;
        break;
    }
    case LoginInput::Choice: {
        auto* p = choiceInput(Rect(L, 0, V, kInputHeight), field->displayValidValues.value_or(QVariantList()), field->validValues.value_or(QVariantList()));
        attach(field, std::make_shared<ChoiceInput>(p));
        input = p;
        break;
    }
    case LoginInput::None:
        break;
    }
    // The row was made before the kind of field was known. For a part it never gets a parent, so
    // nothing else would free it.
    if (part) {
        // A part's input stands alone; its composed field places it.
        delete row;
        return input;
    }
    row->addSubview(label(field));
    if (input)
        row->addSubview(input);
    logMessage("General", LogLevel::Info, "OB login form: field created:%@", frameText(row));
    return row;
}

// Unlike the login form, labels stand above their inputs and both take the full width. A display
// name consisting of the text "null" is treated as empty, in the label as well as in the
// placeholder.
View* YodleeConnectVC::createViewFromMFAField(const OnlineBankLoginFieldPtr& field)
{
    const double W = 0.9 * formArea_->width();
    auto label = [&](const OnlineBankLoginFieldPtr& f) {
        const QString name = f->displayName == QLatin1String("null") ? QString() : f->displayName;
        auto* l = TextField::label(requiredMark(f, name), Rect(0, 0, W, kInputHeight));
        l->setLineBreakMode(0);
        l->setTextColor(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0));
        const double textHeight = l->heightForWidth(W);
        // A label that needs more than its 22 points grows to the wrapped text plus 5; text 40
        // high gives a label of 45. Shorter text keeps the 22.
        if (textHeight > l->height())
            l->setHeight(textHeight + 5);
        return l;
    };
    auto placeholderOf = [](const OnlineBankLoginFieldPtr& f) { return f->displayName == QLatin1String("null") ? QString() : f->displayName; };
    if (field->isContainerField) {
        auto* group = flippedView(Rect(0, 0, W, 0));
        double height = 0;
        for (size_t i = 0; i < field->childFields.size(); ++i) {
            View* child = createViewFromMFAField(field->childFields[i]);
            child->setFrameOrigin({0, height});
            group->addSubview(child);
            height += child->height() + (i + 1 < field->childFields.size() ? kGap : 0);
        }
        group->setFrameSize({W, height});
        return group;
    }
    auto* row = flippedView(Rect(0, 0, W, kMFARowHeight));
    double y = 0;
    // This lambda and the next share y and advance it, so the order in which they are called is
    // the order of the views from top to bottom.
    auto addText = [&] {
        auto* t = textInput(Rect(0, y, W, kInputHeight), placeholderOf(field), false);
        attach(field, std::make_shared<TextInput>(t));
        row->addSubview(t);
        y += kInputHeight;
    };
    auto addLabel = [&] {
        auto* l = label(field);
        l->setFrameOrigin({0, y});
        row->addSubview(l);
        y += l->height() + kGap;
    };
    switch (field->mfaType) {
    case OnlineBankMFAType::Token:
        addLabel();
        addText();
        break;
    case OnlineBankMFAType::Image: {
        auto* picture = new ImageView(Rect(0, 0, W, 0.25 * W));
        // Keeps the user from dropping a picture of their own onto the bank's challenge image.
        picture->unregisterDraggedTypes();
        if (field->displayValidValues && !field->displayValidValues->isEmpty())
            picture->setImage(field->displayValidValues->first().value<QImage>());
        row->addSubview(picture);
        // The picture is a quarter as high as it is wide: at a W of 450 it takes 112.5, and the
        // label starts at 120.5.
        y = picture->height() + kGap;
        addLabel();
        addText();
        break;
    }
    case OnlineBankMFAType::SecurityQuestions: {
        addLabel();
        const QString type = field->fieldType.toLower();
        // Radio choices are shown as a pop-up too. The values serve as their own titles, so what
        // the user sees is also what is sent.
        if (type == QLatin1String("dropdown") || type == QLatin1String("radio")) {
            const QVariantList values = field->validValues.value_or(QVariantList());
            auto* p = choiceInput(Rect(0, y, W, kInputHeight), values, values);
            attach(field, std::make_shared<ChoiceInput>(p));
            row->addSubview(p);
            y += kInputHeight;
        } else {
            addText();
        }
        break;
    }
    }
    row->setFrameSize({W, std::max(y, kMFARowHeight)});
    logMessage("General", LogLevel::Info, "OB login form: field created:%@", frameText(row));
    return row;
}

View* YodleeConnectVC::buildLoginFormWithJsonDict(const QJsonObject& dict)
{
    // Loads the page if needed, because building the fields reads the width of formArea_, which
    // buildView() creates.
    view();
    if (loginView_)
        delete loginView_.data();
    loginRoot_ = OnlineBankLoginField::loginFieldWithYodleeJSONDict(dict);
    loginView_ = createViewFromLoginField(loginRoot_);
    // Must follow the building of the views: the chain is collected from the inputs attached
    // there.
    setupFocusChainForLoginRootField(loginRoot_);
    showLoginForm();
    return loginView_;
}

// Replaces the previous challenge but leaves the login form and its typed values alone, so the
// screen can return to it. It doesn't hide the login form; showMFARequest() does that.
View* YodleeConnectVC::buildMFAForm(const QJsonObject& fieldInfo)
{
    view();
    if (mfaView_)
        delete mfaView_.data();
    mfaRoot_ = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(fieldInfo);
    mfaView_ = createViewFromMFAField(mfaRoot_);
    setupFocusChainForLoginRootField(mfaRoot_);
    showMFAForm();
    return mfaView_;
}

void YodleeConnectVC::setupFocusChainForLoginRootField(const OnlineBankLoginFieldPtr& root)
{
    std::vector<QWidget*> chain;
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [&chain](const OnlineBankLoginFieldPtr& f) {
        if (QWidget* w = fields::focusWidgetOf(inputView(f)))
            chain.push_back(w);
    });
    // The screen's own buttons close the loop: Tab reaches Next and Back.
    if (nextButton() && nextButton()->qtButton())
        chain.push_back(nextButton()->qtButton());
    if (backButton() && backButton()->qtButton())
        chain.push_back(backButton()->qtButton());
    focusChain_ = chain;
    // The loop of the previous form goes first, so that two loops never steer Tab at once. A
    // single widget needs no loop.
    delete tabLoop_.data();
    tabLoop_ = chain.size() > 1 ? fields::KeyViewLoop::chain(chain, this) : nullptr;
    focusFirstFormField();
}

void YodleeConnectVC::focusFirstFormField()
{
    // A form built while the page still slides in is not on view yet: the
    // page focuses it again once it has appeared.
    if (!focusChain_.empty() && focusChain_.front() && focusChain_.front()->isVisible())
        focusChain_.front()->setFocus(Qt::TabFocusReason);
}

// Fields without an input are skipped even when required, since the user would have no way to fill
// them and Next would stay blocked.
bool YodleeConnectVC::validateFields(const OnlineBankLoginFieldPtr& root)
{
    std::vector<View*> invalid;
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [&invalid](const OnlineBankLoginFieldPtr& f) {
        View* v = inputView(f);
        if (!v || f->isOptional)
            return;
        const QVariant value = f->userInputValue();
        if (!value.isValid() || value.toString().isEmpty())
            invalid.push_back(v);
    });
    if (invalid.empty())
        return true;
    DataValidatorHelper::highlightInvalidDataViewArray<View>(invalid, true, [](View* v) {
        if (QWidget* w = fields::focusWidgetOf(v)) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    });
    return false;
}

// Runs for both forms at each change of the spinner, also before a form has been built, so the
// walk has to accept a null root.
void YodleeConnectVC::makeFormFields(const OnlineBankLoginFieldPtr& root, bool disabled)
{
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [disabled](const OnlineBankLoginFieldPtr& f) {
        if (auto* c = dynamic_cast<platform::ui::Control*>(inputView(f)))
            c->setEnabled(!disabled);
    });
}

void YodleeConnectVC::rememberLoginFormFields(const QString& formId)
{
    OnlineBankLoginFormsManager::sharedManager()->rememberLoginFormFields(loginRoot_, formId);
}

void YodleeConnectVC::restoreLoginFormFields(const QString& formId)
{
    // A new connection has no item id yet, so there is nothing to restore. The inputs must exist
    // before this call, since the values go into them.
    if (!formId.isEmpty())
        OnlineBankLoginFormsManager::sharedManager()->applyFormFieldFromFormWithId(formId, loginRoot_);
}

void YodleeConnectVC::updateFormViewPosition(View* formView)
{
    if (!formView || !formArea_)
        return;
    View* document = formArea_->documentView();
    const Rect visible = formArea_->documentVisibleRect();
    const double width = visible.size.width > 0 ? visible.size.width : formArea_->width();
    // The form keeps 30 points free above and below. A form 400 high in an area of 300 makes the
    // document 460 high, so it scrolls; a form 100 high leaves it at 300. The area's own size
    // stands in while the visible rectangle is still empty.
    const double height = std::max(visible.size.height > 0 ? visible.size.height : formArea_->height(), formView->height() + 60);
    document->setFrameSize({width, height});
    // At a width of 500 the form is 425 wide and starts at x = 37.5.
    const double formWidth = 0.85 * width;
    formView->setFrame(Rect((width - formWidth) / 2, 30, formWidth, formView->height()));
    if (formView->superview() != document)
        document->addSubview(formView);
    formArea_->setDocumentView(document);
}
