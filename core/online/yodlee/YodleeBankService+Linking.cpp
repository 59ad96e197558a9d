// Linking a bank login: its login form, adding the item, updating its
// credentials and answering the bank's multi-factor requests. The three
// submits run one pipeline (below) and leave it through one failure path;
// an operation's state lives in its LinkOperation, so concurrent operations
// never mix.
#include "core/online/yodlee/YICodes.h"
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"

using namespace yi_json;

// The callbacks of each request hold this object by shared pointer, so it lives as long as a
// request may still answer. It carries what later steps need, and "ended" makes sure that the
// caller hears a single final result.
struct YodleeBankService::LinkOperation {
    enum class Kind { Add, Update, MFA };
    Kind kind = Kind::Add;
    // Known from the start (update, MFA) or once the item was added.
    QString itemId;
    // Set for add and update. An MFA operation leaves it empty, as its path never asks for the
    // content service.
    QString contentServiceId;
    OnlineBankLoginFieldPtr form;
    // Set once at the start and used by both the multi-factor poll and the wait, so the two share
    // one time budget.
    Date deadline = Date(0);
    // What the bank's description says about multi-factor login. The refresh mode of the item can
    // also call for it; the flag below joins the two and decides the path.
    bool mfaExpected = false;
    bool isMFARefresh = false;
    bool ended = false;
    LinkSuccess success;
    LinkRequareMFA requareMFA;
    LinkSuccess passedMFA;
    LinkAddError error;

    // The three ways out; only the first one counts.
    void succeed()
    {
        // The flag is set before the callback runs, so a callback that leads back here, or a late
        // answer of another request, finds the operation ended and does nothing.
        if (std::exchange(ended, true))
            return;
        if (success)
            success(itemId);
    }
    // A question from the bank ends this operation. The answer comes back through
    // submitMFAFormToAddContentBankId, which starts a new one for the same item id.
    void askMFA(const YIMFAResponsePtr& r)
    {
        if (std::exchange(ended, true))
            return;
        if (requareMFA)
            requareMFA(itemId, r);
    }
    void report(const YIError& e)
    {
        if (std::exchange(ended, true))
            return;
        if (error)
            error(itemId, e);
    }
    // A progress notice, not an end: it leaves "ended" alone, and a success or an error still
    // follows. After the end it stays silent.
    void passed() const
    {
        if (!ended && passedMFA)
            passedMFA(itemId);
    }
};

namespace {

// A missing setting becomes an empty string and is sent as such; no error is raised here.
QString config(const char* key)
{
    return platform::configurationValue(QString::fromLatin1(key)).value_or(QString());
}

YIError serverError(int code, const QString& description)
{
    return YIError(YIServerErrorDomain, code, description);
}

} // namespace

// The index counts on across the whole form in the order of enumeration, so each field gets its
// own number, starting at 0.
QStringList YodleeBankService::soapFormFields(const OnlineBankLoginFieldPtr& form)
{
    QStringList out;
    qint64 index = 0;
    OnlineBankLoginField::enumerateFieldsUsingBlock(
        form, [&](const OnlineBankLoginFieldPtr& f) { out.append(f->yodleeSOAPFormFieldRepresentationWithIndex(index++)); });
    return out;
}

// Numbers the fields the same way as the SOAP form, but gathers them as parameters, the shape that
// the MFA request takes.
YIParameters YodleeBankService::mfaFormFields(const OnlineBankLoginFieldPtr& form)
{
    YIParameters out;
    qint64 index = 0;
    OnlineBankLoginField::enumerateFieldsUsingBlock(form,
                                                    [&](const OnlineBankLoginFieldPtr& f) { out.merge(f->yodleeMFAFormFieldRepresentationWithIndex(index++)); });
    return out;
}

// The tokens are read inside the callback, after the session refresh, because values taken before
// it could be those of the old session.
void YodleeBankService::getLoginFormInfoForBankId(const QString& contentServiceId, std::function<void(const QJsonObject&)> success, YIFailure error)
{
    takeConnectionCredentials();
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    refreshSessionIfNeeded(
        true,
        [self, contentServiceId, success, error] {
            self->m_manager->getLoginFormForContentServiceId(contentServiceId, self->m_session->cobTokenText(), self->m_session->consTokenText(),
                                                             success, error);
        },
        error);
}

namespace {

// Fills in what the three submits have in common. The ids and the error callback are left to the
// caller: add reports errors with the item id, the other two without it.
std::shared_ptr<YodleeBankService::LinkOperation> newOperation(YodleeBankService::LinkOperation::Kind kind, const OnlineBankLoginFieldPtr& form,
                                                               YodleeBankService::LinkSuccess success, YodleeBankService::LinkRequareMFA requareMFA,
                                                               YodleeBankService::LinkSuccess passedMFA)
{
    auto op = std::make_shared<YodleeBankService::LinkOperation>();
    op->kind = kind;
    op->form = form;
    op->success = std::move(success);
    op->requareMFA = std::move(requareMFA);
    op->passedMFA = std::move(passedMFA);
    return op;
}

// The update and MFA operations report the error alone.
YodleeBankService::LinkAddError errorOnly(YIFailure error)
{
    // Drops the item id, so that the pipeline can report through one callback type for all three
    // kinds.
    return [error](const QString&, const YIError& e) {
        if (error)
            error(e);
    };
}

} // namespace

// The item id is still empty at this point. It appears once the provider has added the item, and
// linkFail uses that to tell whether there is a refresh to stop.
void YodleeBankService::submitLoginFormToAddContentBankId(const QString& contentServiceId, const OnlineBankLoginFieldPtr& loginForm,
                                                          LinkSuccess success, LinkRequareMFA requareMFA, LinkSuccess passedMFA, LinkAddError error)
{
    auto op = newOperation(LinkOperation::Kind::Add, loginForm, std::move(success), std::move(requareMFA), std::move(passedMFA));
    op->contentServiceId = contentServiceId;
    op->error = std::move(error);
    linkStart(op);
}

void YodleeBankService::submitLoginFormToUpdateCredentials(const YIBankConnectionInfoPtr& connection, const OnlineBankLoginFieldPtr& loginForm,
                                                           LinkSuccess success, LinkRequareMFA requareMFA, LinkSuccess passedMFA, YIFailure error)
{
    auto op = newOperation(LinkOperation::Kind::Update, loginForm, std::move(success), std::move(requareMFA), std::move(passedMFA));
    // A missing connection, or one without bank info, gives empty ids here instead of a null
    // access; the operation still starts.
    op->itemId = connection ? connection->itemId : QString();
    op->contentServiceId = connection && connection->bankInfo ? connection->bankInfo->code : QString();
    op->error = errorOnly(std::move(error));
    linkStart(op);
}

// Continues after requareMFA, with the item id handed out there. Being a new operation, it gets
// its own deadline and its own final result.
void YodleeBankService::submitMFAFormToAddContentBankId(const QString& itemId, const OnlineBankLoginFieldPtr& mfaForm, LinkSuccess success,
                                                        LinkRequareMFA requareMFA, LinkSuccess passedMFA, YIFailure error)
{
    auto op = newOperation(LinkOperation::Kind::MFA, mfaForm, std::move(success), std::move(requareMFA), std::move(passedMFA));
    op->itemId = itemId;
    op->error = errorOnly(std::move(error));
    linkStart(op);
}

// Shared entry of the three submits. The deadline is taken before the session refresh, so the time
// spent on that refresh counts against it.
void YodleeBankService::linkStart(const LinkOperationPtr& op)
{
    using K = LinkOperation::Kind;
    if (op->kind == K::Add)
        logMessage("General", LogLevel::Info, "YI: submit login to add account item.");
    else if (op->kind == K::Update)
        logMessage("General", LogLevel::Info, "YI: submit login to update item credentials.");
    takeConnectionCredentials();
    // The multi-factor poll and the wait for the refresh end before the
    // core's request deadline.
    op->deadline = refreshDeadlineFromNow();
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    auto failed = [self, op](const YIError& e) { self->linkFail(op, e); };
    refreshSessionIfNeeded(
        true,
        [self, op] {
            // An update knows its content service already and learns about multi-factor login
            // before it submits. An add asks after the item exists, and an MFA answer does not
            // need to ask.
            if (op->kind == K::Update)
                return self->linkContentServiceInfo(op, [self, op] { self->linkSubmit(op); });
            self->linkSubmit(op);
        },
        failed);
}

// Sends the form in the way its kind requires. Add and update then meet in linkRefreshInfo, while
// an MFA answer goes straight to the poll, as its refresh is already under way.
void YodleeBankService::linkSubmit(const LinkOperationPtr& op)
{
    using K = LinkOperation::Kind;
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    auto failed = [self, op](const YIError& e) { self->linkFail(op, e); };
    // Read here and not in linkStart, because the session may have been renewed in between.
    const QString cob = m_session->cobTokenText();
    const QString cons = m_session->consTokenText();
    switch (op->kind) {
    case K::Add:
        m_manager->addItemForContentService(
            op->contentServiceId, config("YodleeCobrandId"), config("YodleeApplicationId"), cob, cons, soapFormFields(op->form), false, false,
            [self, op, failed](const QString& itemId) {
                // An answer without an id counts as a failure, since each later step addresses the
                // item by it. The id is still empty then, so linkFail reports at once without a
                // stop request.
                if (itemId.isEmpty())
                    return failed(serverError(-1, QString()));
                // Stored before the next request, so that a failure from here on stops the refresh
                // and hands the id to the caller.
                op->itemId = itemId;
                self->linkContentServiceInfo(op, [self, op] { self->linkRefreshInfo(op); });
            },
            failed);
        return;
    case K::Update:
        m_manager->updateCredentialsForItem(op->itemId, config("YodleeCobrandId"), config("YodleeApplicationId"), cob, cons, soapFormFields(op->form),
                                            false, [self, op] { self->linkRefreshInfo(op); }, failed);
        return;
    case K::MFA:
        m_manager->putMFARequest(op->itemId, cob, cons, mfaFormFields(op->form), [self, op] { self->linkMFAStep(op); }, failed);
        return;
    }
}

// Runs "next" only after the flag has been set; a failure ends the operation instead. Add and
// update pass different next steps, which is why the step is an argument.
void YodleeBankService::linkContentServiceInfo(const LinkOperationPtr& op, std::function<void()> next)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    m_manager->getContentServiceInfo(
        op->contentServiceId, m_session->cobTokenText(), 0, true,
        [op, next](const QJsonObject& service) {
            // A type id above 0 means that the bank uses multi-factor login: 0 leaves the flag
            // false, 1 or more sets it.
            op->mfaExpected = integer(at(service, {"mfaType", "typeId"})) > 0;
            next();
        },
        [self, op](const YIError& e) { self->linkFail(op, e); });
}

// Has to come before the refresh starts, because the kind of refresh is an argument of that
// request.
void YodleeBankService::linkRefreshInfo(const LinkOperationPtr& op)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    m_manager->getRefreshInfo(
        {op->itemId}, m_session->cobTokenText(), m_session->consTokenText(),
        [self, op](const std::vector<YIRefreshInfoPtr>& list) {
            // One id was asked for, so just the first entry matters. An empty list or a null entry
            // is treated as a failure.
            if (list.empty() || !list.front()) {
                const QString text = op->kind == LinkOperation::Kind::Add ? QStringLiteral("Can't get refresh info.")
                                                                          : QStringLiteral("Can't get refresh info for item %1.").arg(op->itemId);
                return self->linkFail(op, serverError(-1, text));
            }
            // Either source is enough: a bank that announces multi-factor login, or an item whose
            // refresh mode says so.
            op->isMFARefresh = op->mfaExpected || list.front()->refreshMode == QLatin1String("MFA");
            self->linkStartRefresh(op);
        },
        [self, op](const YIError& e) { self->linkFail(op, e); });
}

void YodleeBankService::linkStartRefresh(const LinkOperationPtr& op)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    m_manager->startRefreshItemId(
        op->itemId, m_session->cobTokenText(), m_session->consTokenText(), op->isMFARefresh, true,
        [self, op](qint64 status) {
            using S = YIRefreshStatus;
            // The provider declines a refresh that comes too soon after the last one. This ends
            // the operation as a success, without the passed notice and without waiting.
            if (status == S::TooSoon)
                return op->succeed();
            // Of the remaining statuses, just these two let the operation go on; any other one
            // ends it, with the status number in the text.
            if (status != S::StartedWithMFA && status != S::AwaitingMFA) {
                const QString text = op->kind == LinkOperation::Kind::Add
                                         ? QStringLiteral("Can't start refresh because of item status (%1).").arg(status)
                                         : QStringLiteral("Can't start refresh for item %1, refresh status %2.").arg(op->itemId).arg(status);
                return self->linkFail(op, serverError(-1, text));
            }
            // With multi-factor login the bank's question comes first, and the passed notice waits
            // for the verdict. Without it there is nothing to ask, so the notice is given right
            // away and the wait begins.
            if (op->isMFARefresh)
                return self->linkMFAStep(op);
            op->passed();
            self->linkWait(op);
        },
        [self, op](const YIError& e) { self->linkFail(op, e); });
}

// Reached from a started refresh and from a submitted answer alike. The bank may therefore ask
// several questions in turn, each one ending its operation and being answered by a new one.
void YodleeBankService::linkMFAStep(const LinkOperationPtr& op)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    // No verdict and no question yet: mfaPoll asks again every 3 s until the
    // provider's time limit for the answer (or the deadline), then fails.
    mfaPoll(
        op->itemId, m_session->cobTokenText(), m_session->consTokenText(), op->deadline,
        [self, op](const YIMFAResponsePtr& r) {
            // Pending means that a question has arrived for the user, so control goes back to the
            // caller.
            if (r->errorCode == YIMFAVerdict::Pending)
                return op->askMFA(r);
            if (r->errorCode == YIMFAVerdict::Passed) {
                op->passed();
                return self->linkWait(op);
            }
            const QString text = op->kind == LinkOperation::Kind::Add ? QStringLiteral("Bad MFA response.") : QStringLiteral("Can't get MFA response.");
            // Any other verdict is a refusal; its number becomes the code of the error, so the
            // caller can tell the reasons apart.
            self->linkFail(op, serverError(r->errorCode, text));
        },
        [self, op](const YIError& e) { self->linkFail(op, e); });
}

// The last step for all kinds. It uses the deadline set in linkStart, so what the poll has used up
// is no longer available here.
void YodleeBankService::linkWait(const LinkOperationPtr& op)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    waitItemRefreshFinished(
        op->itemId, m_session->cobTokenText(), m_session->consTokenText(), op->deadline, [op](const YIRefreshInfoPtr&) { op->succeed(); },
        [self, op](const YIRefreshInfoPtr&, const YIError& e) { self->linkFail(op, e); });
}

// The one exit for failures. If the item exists, its refresh is stopped first and the caller hears
// of the error after the stop request has been answered.
void YodleeBankService::linkFail(const LinkOperationPtr& op, const YIError& e)
{
    // Tested before the stop request, so that a late error does not stop the refresh of an
    // operation that already ended, for instance one waiting for the user's answer.
    if (op->ended)
        return;
    logMessage("General", LogLevel::Info, "YI: Error: %@", e.description());
    const bool add = op->kind == LinkOperation::Kind::Add;
    // What the caller gets: the add operation's error carries its detail as
    // the description; the others get the failing error itself.
    YIError reported = e;
    if (add) {
        // The detail is preferred, then the localized description, then a fixed text, so an add
        // never reports an empty description. Domain and code stay those of the original error.
        QString text = e.errorDetail.isEmpty() ? e.localizedDescription() : e.errorDetail;
        if (text.isEmpty())
            text = QStringLiteral("Unknown error");
        reported = YIError(e.domain, e.code, text);
    }
    // Without an id there is no item whose refresh could be stopped, so the error goes out
    // directly.
    if (op->itemId.isEmpty())
        return op->report(reported);
    // Both outcomes of the stop request lead to a report, so the caller is not left waiting. If
    // the stop itself fails, an add passes on that error, while the other kinds keep the original
    // one.
    m_manager->stopRefreshItemId(
        op->itemId, m_session->cobTokenText(), m_session->consTokenText(), kStopRefreshReason, [op, reported](const QJsonValue&) { op->report(reported); },
        [op, reported, add](const YIError& stopError) { op->report(add ? stopError : reported); });
}
