/*
 * Keeps a transaction's tags as tokens that can be typed, ticked in a popover list or added from
 * quick actions. addTagsTouched turns the current tokens into ticked entries, and
 * popoverControllerDidDismissPopover turns the ticks back into tokens, so the ticks decide the
 * result when the list closes. removeDuplicatesTokensFromTokenField runs shortly after tokens are
 * added and again when editing ends. popover_ identifies the current list, and the closing handler
 * acts on that controller only.
 */
#include "app/transactions/fields/TransactionTagsField.h"

#include "app/categories/TagsCheckViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/Tag.h"
#include "core/model/User.h"

#include <QLineEdit>
#include <QSet>
#include <QTimer>

using namespace platform::ui;

TransactionTagsField::TransactionTagsField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

TransactionTagsField::~TransactionTagsField()
{
    closePickerAsFieldGoes(popover_.get());
}

void TransactionTagsField::buildLayout()
{
    const double w = width();
    addTitleLabel();
    auto* tokens = new TokenField({130, 4, w - 130 - 12 - 40, 27});
    tokens->setAutoresizingMask(WidthSizable);
    addSubview(tokens);
    tokens_ = tokens;
    auto* button = addListButton(false);
    listBtn_ = button;
    QPointer<TransactionTagsField> self(this);
    tokens->setShouldAddTokens([self](TokenField* field, const QStringList& added, long) {
        // Duplicates go once the token is in, as the user sees it settle.
        QPointer<TokenField> f(field);
        // The field or its token control may be gone after the 10 ms, so both are checked again.
        // The tokens themselves are accepted unchanged below.
        QTimer::singleShot(10, [self, f] {
            if (self && f)
                self->removeDuplicatesTokensFromTokenField(f);
        });
        return added;
    });
    tokens->setTextShouldEndEditing([self](TokenField* field) {
        if (self)
            self->removeDuplicatesTokensFromTokenField(field);
    });
    tokens->setTextDidChange([self](TokenField*) {
        if (self)
            self->delegateNotifyDidChanged();
    });
    button->setHandler([self](Control* c) {
        if (self)
            self->addTagsTouched(c);
    });
}

void TransactionTagsField::localize()
{
    const QString title = LSTR(QStringLiteral("LBL_TAGS"));
    setTitle(title);
    if (tokens_) {
        tokens_->setPlaceholder(title);
        TalloraManager* m = TalloraManager::sharedManager();
        std::shared_ptr<User> user = m ? m->getUser() : nullptr;
        std::shared_ptr<AppSettings> settings = user ? user->appSettings() : nullptr;
        // A semicolon is used when there is no user, no settings or an empty separator. The
        // setting is read only here, so a changed separator reaches the field when localize runs
        // again.
        const QString separator = settings ? settings->tagsSeparator() : QStringLiteral(";");
        tokens_->setTokenizingCharacters(separator.isEmpty() ? QStringLiteral(";") : separator);
    }
    setFirstResponderCapableFields({tokens_.data(), listBtn_.data()});
}

QStringList TransactionTagsField::tagsNames() const { return tokens_ ? tokens_->objectValue() : QStringList(); }
void TransactionTagsField::setTagsNames(const QStringList& names)
{
    if (tokens_)
        tokens_->setObjectValue(names);
}
QString TransactionTagsField::placeholder() const { return tokens_ ? tokens_->placeholder() : QString(); }
void TransactionTagsField::setPlaceholder(const QString& p)
{
    if (tokens_)
        tokens_->setPlaceholder(p);
}

// Compares whole names in lower case, so food matches Food but Food and drink does not.
bool TransactionTagsField::isTagNameAlreadyAdded(const QString& name) const
{
    const QString lower = name.toLower();
    for (const QString& n : tagsNames())
        if (n.toLower() == lower)
            return true;
    return false;
}

void TransactionTagsField::addTagName(const QString& name)
{
    if (name.trimmed().isEmpty() || isTagNameAlreadyAdded(name))
        return;
    setTagsNames(tagsNames() << name);
}

void TransactionTagsField::removeDuplicatesTokensFromTokenField(TokenField* field)
{
    if (!field)
        return;
    // Tokens Food, food, Car come out as Food, Car.
    QStringList kept;
    QSet<QString> seen;
    for (const QString& t : field->objectValue()) {
        const QString lower = t.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        kept << t;
    }
    // Written back only when something was dropped, so an unchanged field is not disturbed. Text
    // still being typed is read first and restored afterwards, because this can run while the user
    // goes on typing.
    if (kept != field->objectValue()) {
        const QString pending = field->pendingText();
        field->setObjectValue(kept);
        if (!pending.isEmpty() && field->lineEdit())
            field->lineEdit()->setText(pending);
    }
}

bool TransactionTagsField::isFirstResponder() const
{
    if (!popover_)
        return false;
    FloePopoverWindow* w = popover_->popoverWindow();
    return w && w->isVisible();
}

bool TransactionTagsField::resignFirstResponder()
{
    // popover_ stays set during the dismissal, so a did-dismiss call arriving then still matches
    // it and takes over the ticks. The local copy keeps the controller alive when that handler
    // resets popover_.
    std::shared_ptr<TLPopoverController> popover = popover_;
    if (isFirstResponder())
        PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    popover_.reset();
    return TransactionDataSelectorField::resignFirstResponder();
}

void TransactionTagsField::addTagsTouched(QObject*)
{
    // Half-typed text becomes a token first; otherwise it would be missing from the ticks below
    // and lost when closing replaces all tokens.
    if (tokens_)
        tokens_->commitPendingText();
    popover_ = TagsCheckViewController::createPopover();
    popover_->setDelegate(this);
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, listBtn_, listBtn_, TLPopoverArrowDirectionLeft);
    auto* content = qobject_cast<TagsCheckViewController*>(popover_->contentViewController());
    TagsCheckTableViewController* table = content ? content->tagsCheckTableViewController() : nullptr;
    if (!table)
        return;
    table->setShowSelectAllButton(true);
    std::vector<ReferenceEntry> found;
    std::vector<ReferenceEntry> names;
    TalloraManager* m = TalloraManager::sharedManager();
    for (const QString& n : tagsNames()) {
        // Names without a stored tag go in as plain name entries, so they are handed over for
        // ticking too. Stored tags come first: tokens New, Food, with only Food stored, are passed
        // on as Food, New.
        if (std::shared_ptr<Tag> tag = m ? m->tagWithName(n) : nullptr)
            found.push_back(ReferenceEntry::storedEntry(tag));
        else
            names.push_back(ReferenceEntry::name(n));
    }
    found.insert(found.end(), names.begin(), names.end());
    table->checkTags(found);
}

void TransactionTagsField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    // Ignores a controller other than the current one, such as a list that resignFirstResponder
    // has already released.
    if (!popover || popover != popover_.get())
        return;
    auto* content = qobject_cast<TagsCheckViewController*>(popover->contentViewController());
    TagsCheckTableViewController* table = content ? content->tagsCheckTableViewController() : nullptr;
    QStringList names;
    if (table) {
        for (const ReferenceEntry& e : table->checkedTagsArray()) {
            // A name entry gives back its text and a stored one the tag's present name; an entry
            // that is neither is left out.
            if (e.kind == ReferenceEntry::Kind::Name)
                names << e.text;
            else if (auto tag = objectAs<Tag>(e.stored); e.isStored() && tag)
                names << tag->name();
        }
    }
    setTagsNames(names);
    fields::returnKeyboardTo(listBtn_);
    delegateNotifyDidChanged();
    // Released last, since the controller and the table read above may be kept alive by this
    // pointer alone.
    popover_.reset();
}

QList<QAction*> TransactionTagsField::pickActions()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    QList<QAction*> out;
    if (!user)
        return out;
    const auto tags = user->tagsArray();
    for (size_t i = 0; i < tags.size(); ++i) {
        auto* a = new QAction(tags[i]->name(), this);
        QPointer<TransactionTagsField> self(this);
        connect(a, &QAction::triggered, this, [self, i] {
            if (self)
                self->scrubberDidSelectItemAtIndex(long(i));
        });
        out << a;
    }
    return out;
}

// Reads the user and the tags again, because the user may be gone since the action was made. A
// position outside the list is ignored, and addTagName turns away blank names and duplicates.
void TransactionTagsField::scrubberDidSelectItemAtIndex(long index)
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    if (!user)
        return;
    const auto tags = user->tagsArray();
    if (index >= 0 && index < long(tags.size()))
        addTagName(tags[size_t(index)]->name());
}
