// Refreshes of an item: the start with its MFA check, the wait for the end,
// the state of the bank login, and the errors the core sees.
#include "core/online/yodlee/YICodes.h"
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/Logging.h"
#include "core/manager/FacadeClock.h"
#include "core/model/LinkedEntities.h"
#include "core/online/OnlineBankRequests.h"
#include "platform/net/URLConnection.h"

using namespace yi_json;

namespace {

// A refresh step keeps this much of the core's request deadline for its
// last answer to travel back.
constexpr double kDeadlineMargin = 10.0;

// Both polling loops below end with this error. It carries the connection layer's timeout code in
// the local domain, and the text tells which wait ran out.
YIError timedOut(const char* what)
{
    return YIError(YILocalErrorDomain, URLConnection::TimedOut, QString::fromLatin1(what));
}

// The wrapped error as the core reads it: a map whose "code" is the code.
QVariantMap originalOf(const YIError& e)
{
    // The wrappers below replace an error's code with 1000, so this map is the place where the
    // provider's own code and response status survive.
    return {{QStringLiteral("domain"), e.domain},
            {QStringLiteral("code"), e.code},
            {QStringLiteral("errorDetail"), e.errorDetail},
            {QStringLiteral("responseStatus"), e.responseStatus}};
}

QString detailOf(const YIError& e)
{
    // The provider's detail wins, and the general description fills in only when the detail is
    // empty.
    return e.errorDetail.isEmpty() ? e.localizedDescription() : e.errorDetail;
}

} // namespace

// The result is an absolute moment, so every step handed the same value shares one time budget. If
// the core allowed 60 s, the steps would get 50 s. If it allowed only 10 s, the subtraction would
// leave 0, and the poll interval is used instead so that there is still time for one more poll.
Date YodleeBankService::refreshDeadlineFromNow()
{
    return now().dateByAddingTimeInterval(std::max(kPollInterval, OnlineBankRequest::deadlineSeconds() - kDeadlineMargin));
}

// The new error keeps the domain and the user info of the old one, but its code is 1000 whatever
// happened. Callers that need the real code must read it from the map under
// kOnlineBankOriginalErrorKey.
Error YodleeBankService::YIErrorToNSError(const YIError& e)
{
    QVariantMap info = e.userInfo;
    info.insert(kOnlineBankOriginalErrorKey, originalOf(e));
    if (!e.requestParams.isEmpty())
        info.insert(QStringLiteral("requestParams"), e.requestParams);
    return Error(e.domain, 1000, detailOf(e), info);
}

// A missing code and the code None both mean that there is no error. A code without a known
// description still becomes an error, with an empty text.
OptionalError YodleeBankService::YIStatusCodeToError(std::optional<qint64> code)
{
    if (!code || *code == YIStatusCode::None)
        return std::nullopt;
    return Error(YIServerErrorDomain, int(*code), YIErrorCodeToErrorDescription(*code).value_or(QString(QLatin1String(""))));
}

// Turns the provider's item summary into the login state the core keeps. It sends no request, so
// the result is only as fresh as the summary passed in.
OnlineBankUserInfoPtr YodleeBankService::YIItemSummaryToOnlineBankUserInfo(const QJsonObject& summary) const
{
    const auto r = YIRefreshInfo::refreshInfoFromYIResponseDict(summary.value(QStringLiteral("refreshInfo")));
    auto info = std::make_shared<OnlineBankUserInfo>();
    info->userId = QString::number(static_cast<qint32>(integer(summary.value(QStringLiteral("itemId")))));
    // Disabled is tested first and hides a credentials problem. For the other items only
    // WrongCredentials gives CredentialsRejected. Any other required action leaves the login
    // Active and shows up in interactiveFetching alone.
    if (flag(summary.value(QStringLiteral("isDisabled"))))
        info->status = storedValue(YIBankUserStatus::Disabled);
    else
        info->status = storedValue(r->userActionRequiredCode == YIStatusCode::WrongCredentials ? YIBankUserStatus::CredentialsRejected
                                                                                            : YIBankUserStatus::Active);
    info->automaticFetching = true;
    info->interactiveFetching = r->userActionRequiredCode != YIStatusCode::None;
    // Only the exact word SUCCESS counts. A missing or different status leaves both the all-data
    // and the recent-data mark false.
    info->allDataFetched = r->lastDataUpdateAttemptStatus == QLatin1String("SUCCESS");
    info->recentDataFetched = info->allDataFetched;
    info->partialDataFetched = false;
    info->lastSuccessRefreshDate = r->lastSuccessfulDataUpdate;
    // Counted from the moment of this conversion, not from the last refresh attempt.
    info->nextPossibleRefreshDate = now().dateByAddingTimeInterval(bankUserDataRefreshTimeout());
    info->lastRefreshAttemptDate = r->lastDataUpdateAttemptDate;
    info->lastRefreshAttemptError = YIStatusCodeToError(r->statusCode);
    return info;
}

// Polls until the item no longer refreshes, then reads its refresh info to learn how the refresh
// ended. A request that fails gives failure a null info, while a refresh that ended badly gives it
// the info along with the error, so callers must check the pointer before they use it.
void YodleeBankService::waitItemRefreshFinished(const QString& itemId, const QString& cob, const QString& cons, const Date& deadline,
                                                std::function<void(const YIRefreshInfoPtr&)> success,
                                                std::function<void(const YIRefreshInfoPtr&, const YIError&)> failure)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    auto failed = [failure](const YIError& e) {
        if (failure)
            failure(nullptr, e);
    };
    m_manager->isItemRefreshing(
        itemId, cob, cons,
        [self, itemId, cob, cons, deadline, success, failure, failed](bool refreshing) {
            if (refreshing) {
                // The wait ends as soon as the next poll would fall after the deadline, not at the
                // deadline itself. With a poll interval of 3 s and 2 s left it fails now, and with
                // exactly 3 s left it polls once more.
                if (now().dateByAddingTimeInterval(kPollInterval) > deadline) {
                    logMessage("General", LogLevel::Info, "YI: item %@ still refreshes at the deadline; the wait ends.", itemId);
                    return failed(timedOut("The bank's refresh did not end in time."));
                }
                // The timer's closure holds self, which keeps the service alive between polls. The
                // deadline is handed on unchanged, so repeated polls don't lengthen the wait.
                YIRequestHandler::clock().singleShot(kPollInterval, [self, itemId, cob, cons, deadline, success, failure] {
                    self->waitItemRefreshFinished(itemId, cob, cons, deadline, success, failure);
                });
                return;
            }
            // The end of the refresh says nothing about its outcome, which is in the status code
            // of the refresh info.
            self->m_manager->getRefreshInfo(
                {itemId}, cob, cons,
                [success, failure](const std::vector<YIRefreshInfoPtr>& list) {
                    // An empty list gives a null info and the code 0, which counts as success. The
                    // success callback can therefore receive null.
                    const YIRefreshInfoPtr r = list.empty() ? nullptr : list.front();
                    const qint64 code = r && r->statusCode ? *r->statusCode : 0;
                    if (code != 0) {
                        YIError e(YIServerErrorDomain, int(code), YIErrorCodeToErrorDescription(code).value_or(QString()));
                        if (failure)
                            failure(r, e);
                        return;
                    }
                    if (success)
                        success(r);
                },
                failed);
        },
        failed);
}

// Reads the state of the login from the item summary without starting a refresh.
void YodleeBankService::fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error)
{
    withConsumerSession(error, [complete](const std::shared_ptr<YodleeBankService>& self, const QString& itemId, const YIFailure& failed) {
        self->m_manager->getItemSummary(
            itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 0, 0, 4, 4,
            [self, complete](const QJsonObject& summary) {
                if (complete)
                    complete(self->YIItemSummaryToOnlineBankUserInfo(summary));
            },
            failed);
    });
}

// Prepares what a request on the item needs and then calls run with the service, the item id and a
// failure callback. The order matters: unreadable secrets end the call before credentials are
// taken or a session is asked for. Without a connection the item id is empty and run is still
// called. Errors reach the caller as they are, not wrapped by YIErrorToNSError.
void YodleeBankService::withConsumerSession(const OnlineBankErrorBlock& error, SessionStep run)
{
    if (failedForUnreadableSecrets(error))
        return;
    takeConnectionCredentials();
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    const QString itemId = yiConnection() ? yiConnection()->itemId : QString();
    YIFailure failed = [error](const YIError& e) {
        if (error)
            error(e);
    };
    refreshSessionIfNeeded(true, [self, itemId, failed, run] { run(self, itemId, failed); }, failed);
}

// Runs a whole refresh: startItemRefresh starts it, mfaPoll follows when the bank asks for MFA,
// then waitItemRefreshFinished waits for the end and a new summary is read. The callbacks below
// are the links of that chain, and each of its ends goes through finish or fail.
void YodleeBankService::refreshBankUserData(const std::shared_ptr<OnlineBankUser>& bankUser,
                                            std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error)
{
    if (failedForUnreadableSecrets(error))
        return;
    takeConnectionCredentials();
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    const QString itemId = yiConnection() ? yiConnection()->itemId : QString();
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    const QString contentServiceId = bank ? bank->bankId() : QString();
    // Taken before the first request, so the session, the start, the MFA check and the wait all
    // use up the same time.
    const Date deadline = refreshDeadlineFromNow();
    // Exactly one of complete and error ends the call.
    auto ended = std::make_shared<bool>(false);
    // std::exchange returns the old value: the first caller sees false and goes on, and later
    // calls of finish or fail see true and return.
    auto finish = [ended, complete](const OnlineBankUserInfoPtr& info) {
        if (std::exchange(*ended, true))
            return;
        if (complete)
            complete(info);
    };
    auto fail = [ended, error](const Error& e) {
        if (std::exchange(*ended, true))
            return;
        if (error)
            error(e);
    };
    // The common end for errors that may leave a refresh running at the provider. The stop is sent
    // without callbacks, and the error is reported without waiting for its answer. With an empty
    // item id there is nothing to stop.
    auto handler = [self, itemId, fail](const YIError& e) {
        logMessage("General", LogLevel::Info, "YI: Error: %@ (%i)", e.domain, e.code);
        if (!itemId.isEmpty()) {
            logMessage("General", LogLevel::Info, "YI: stopRefresh because of error happen during refresh");
            self->m_manager->stopRefreshItemId(itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 101, nullptr, nullptr);
        }
        QVariantMap info;
        const QString detail = detailOf(e);
        info.insert(kOnlineBankOriginalErrorKey, originalOf(e));
        fail(Error(e.domain, 1000, detail.isEmpty() ? QStringLiteral("Unknown error") : detail, info));
    };
    // Code 5 of the local domain reports that the credentials must be updated. It goes straight to
    // fail, so no stop is sent for it.
    auto credentialsError = [] { return Error(YILocalErrorDomain, 5); };

    // Step 8: the wait, then the summary of the refreshed item.
    auto waitThenSummary = [self, itemId, deadline, finish, fail, handler, credentialsError](const QString& cob, const QString& cons) {
        self->waitItemRefreshFinished(
            itemId, cob, cons, deadline,
            [self, itemId, cob, cons, finish, fail](const YIRefreshInfoPtr&) {
                // The refresh has already ended here, so a failed summary goes to fail and not to
                // handler, which would send a needless stop.
                self->m_manager->getItemSummaryWithoutItemData(
                    itemId, cob, cons, [self, finish](const QJsonObject& summary) { finish(self->YIItemSummaryToOnlineBankUserInfo(summary)); },
                    [fail](const YIError& e) { fail(Error(YILocalErrorDomain, 1000, detailOf(e), {{kOnlineBankOriginalErrorKey, originalOf(e)}})); });
            },
            [fail, handler, credentialsError](const YIRefreshInfoPtr& r, const YIError& e) {
                // The info is null when the request itself failed. The code is then 0 and the
                // error's own domain and code are passed on through handler.
                const qint64 code = r && r->statusCode ? *r->statusCode : 0;
                if (isErrorCodeRequareCredentialsUpdate(code))
                    return fail(credentialsError());
                handler(e);
            });
    };

    // Step 9: the MFA check.
    auto mfaCheck = [self, itemId, deadline, fail, handler, credentialsError, waitThenSummary](const QString& cob, const QString& cons) {
        self->mfaPoll(
            itemId, cob, cons, deadline,
            [fail, handler, credentialsError, waitThenSummary, cob, cons](const YIMFAResponsePtr& r) {
                // mfaPoll passes on a Pending answer only when a message is available. The call
                // ends with code 0 of the local domain and sends no stop.
                if (r->errorCode == YIMFAVerdict::Pending)  // a question waits for the user
                    return fail(Error(YILocalErrorDomain, 0));
                if (r->errorCode == YIMFAVerdict::Passed)
                    return waitThenSummary(cob, cons);
                if (isErrorCodeRequareCredentialsUpdate(r->errorCode))
                    return fail(credentialsError());
                handler(YIError(YIServerErrorDomain, r->errorCode, QStringLiteral("Bad MFA response.")));
            },
            handler);
    };

    // The first callback runs before the start and can veto it. On false startItemRefresh calls
    // nothing more, so the callback has to report the error itself before it returns.
    self->startItemRefresh(
        itemId, contentServiceId,
        [fail, credentialsError](const YIRefreshInfoPtr& r) {
            if (!isErrorCodeRequareCredentialsUpdate(r->statusCode.value_or(0)))
                return true;
            fail(credentialsError());
            return false;
        },
        [=](qint64 status, bool isMFA) {
            // The tokens are read only now, because startItemRefresh may have renewed the session.
            // The polls that follow keep using these copies.
            const QString cob = self->m_session->cobTokenText();
            const QString cons = self->m_session->consTokenText();
            using S = YIRefreshStatus;
            // StartedWithMFA goes straight to the wait when neither the service nor the item is
            // marked for MFA.
            if (status == S::Started || (status == S::StartedWithMFA && !isMFA))
                return waitThenSummary(cob, cons);
            if (status == S::StartedWithMFA)
                return mfaCheck(cob, cons);
            if (status == S::TooSoon) {
                // The next allowed date is half the usual refresh timeout from now: a timeout of
                // 600 s would give 300 s. It travels in the error's info so that the core can tell
                // when to try again.
                const Date next = now().dateByAddingTimeInterval(self->bankUserDataRefreshTimeout() / 2);
                return fail(Error(YILocalErrorDomain, 2, QString(), {{kOnlineBankNextRefreshDateKey, QVariant::fromValue(next)}}));
            }
            // The refresh already waits for an answer to a question. It is stopped, and the caller
            // gets the same code 0 as for a question found by mfaCheck.
            if (status == S::AwaitingMFA) {
                self->m_manager->stopRefreshItemId(itemId, cob, cons, 101, nullptr, nullptr);
                return fail(Error(YILocalErrorDomain, 0));
            }
            handler(YIError(YIServerErrorDomain, 1000, QStringLiteral("Bad refresh status (%1).").arg(status)));
        },
        handler);
}

// Renews the session, reads the service and the item, stops a refresh that is already running and
// then starts a new one. If beforeStart returns false, neither started nor failed is called. An
// empty beforeStart is allowed, but started must be set, since it is called without a check.
void YodleeBankService::startItemRefresh(const QString& itemId, const QString& contentServiceId,
                                         std::function<bool(const YIRefreshInfoPtr&)> beforeStart,
                                         std::function<void(qint64 status, bool isMFA)> started, YIFailure failed)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    refreshSessionIfNeeded(
        true,
        [=] {
            self->m_manager->getContentServiceInfo(
                contentServiceId, self->m_session->cobTokenText(), 0, true,
                [=](const QJsonObject& service) {
                    const bool bankUsesMFA = integer(at(service, {"mfaType", "typeId"})) > 0;
                    self->m_manager->getItemSummary(
                        itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 0, 0, 4, 4,
                        [=](const QJsonObject& summary) {
                            const bool inProgress = flag(summary.value(QStringLiteral("isItemRefreshInProgress")));
                            const auto r = YIRefreshInfo::refreshInfoFromYIResponseDict(summary.value(QStringLiteral("refreshInfo")));
                            // Either source is enough: the MFA type of the bank's service or the
                            // refresh mode of the item. The result shapes the start request and is
                            // handed to started, which uses it to read the status.
                            const bool isMFA = bankUsesMFA || r->refreshMode == QLatin1String("MFA");
                            if (beforeStart && !beforeStart(r))
                                return;
                            // Kept as a closure because it runs either at once or after a stop has
                            // been answered.
                            auto start = [=] {
                                self->m_manager->startRefreshItemId(
                                    itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), isMFA, true,
                                    [started, isMFA](qint64 status) { started(status, isMFA); }, failed);
                            };
                            if (!inProgress)
                                return start();
                            // A running refresh is stopped first, whatever the stop answers.
                            self->m_manager->stopRefreshItemId(
                                itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 101,
                                [start](const QJsonValue&) { start(); }, [start](const YIError&) { start(); });
                        },
                        failed);
                },
                failed);
        },
        failed);
}

// Asks for the MFA state until there is a verdict or a question for the user, and passes both to
// answered. The caller tells them apart by errorCode, where Pending means a question.
void YodleeBankService::mfaPoll(const QString& itemId, const QString& cob, const QString& cons, const Date& deadline,
                                std::function<void(const YIMFAResponsePtr&)> answered, YIFailure failed)
{
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    m_manager->getMFAResponse(
        itemId, cob, cons,
        [self, itemId, cob, cons, deadline, answered, failed](const YIMFAResponsePtr& r) {
            if (r->errorCode != YIMFAVerdict::Pending || r->isMessageAvailable) {
                if (answered)
                    answered(r);
                return;
            }
            // No verdict and no question yet: ask again every 3 s until the
            // provider's time limit for the answer or the step's deadline.
            Date limit = deadline;
            // The provider's limit is in milliseconds, so 90000 means 90 s from now. Zero or less
            // sets no limit of its own.
            if (r->timeOutTime > 0) {
                const Date providers = now().dateByAddingTimeInterval(double(r->timeOutTime) / 1000.0);
                if (providers < limit)
                    limit = providers;
            }
            if (now().dateByAddingTimeInterval(kPollInterval) > limit) {
                logMessage("General", LogLevel::Info, "YI: no MFA question for item %@ came in time.", itemId);
                if (failed)
                    failed(timedOut("The bank's security question did not come in time."));
                return;
            }
            // The next poll gets limit as its deadline, so the time can shrink but not grow. If
            // the provider reports 60000 at the start and again 3 s later, the second value would
            // allow 63 s, but the 60 s of the first poll still hold.
            YIRequestHandler::clock().singleShot(kPollInterval, [self, itemId, cob, cons, limit, answered, failed] {
                self->mfaPoll(itemId, cob, cons, limit, answered, failed);
            });
        },
        failed);
}

// The variant for a connection given by the caller. A question from the bank is handed to
// requareMFA with its full response, and this method's part ends there with the refresh left
// running. The other outcomes end in success or error.
void YodleeBankService::startRefreshWithMFACheck(const YIBankConnectionInfoPtr& connection, std::function<void(const QString&)> success,
                                                 std::function<void(const QString&, const YIMFAResponsePtr&)> requareMFA,
                                                 std::function<void(const QString&)> passedMFA, YIFailure error)
{
    logMessage("General", LogLevel::Info, "YI: start refresh and MFA check.");
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    const QString itemId = connection ? connection->itemId : QString();
    const QString code = connection && connection->bankInfo ? connection->bankInfo->code : QString();
    const Date deadline = refreshDeadlineFromNow();
    ensureSession();

    // Unlike the handler in refreshBankUserData, this one reports only after the stop has been
    // answered, so the caller hears of the error when the stop request is over. A failed stop
    // still reports the first error, not its own.
    auto errorStep = [self, itemId, error](const YIError& e) {
        logMessage("General", LogLevel::Info, "YI: Error: %@ (%i)", e.domain, e.code);
        if (itemId.isEmpty()) {
            if (error)
                error(e);
            return;
        }
        auto report = [error, e] {
            if (error)
                error(e);
        };
        self->m_manager->stopRefreshItemId(itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 101,
                                           [report](const QJsonValue&) { report(); }, [report](const YIError&) { report(); });
    };
    // passedMFA is called before the wait begins, and also when no MFA check was needed. It means
    // that no question is in the way, not that the refresh is done.
    auto wait = [self, itemId, deadline, success, passedMFA, errorStep] {
        if (passedMFA)
            passedMFA(itemId);
        self->waitItemRefreshFinished(
            itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), deadline,
            [itemId, success](const YIRefreshInfoPtr&) {
                if (success)
                    success(itemId);
            },
            [errorStep](const YIRefreshInfoPtr&, const YIError& e) { errorStep(e); });
    };
    auto mfaCheck = [self, itemId, deadline, requareMFA, wait, errorStep] {
        self->mfaPoll(
            itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), deadline,
            [itemId, requareMFA, wait, errorStep](const YIMFAResponsePtr& r) {
                if (r->errorCode == YIMFAVerdict::Pending) {
                    if (requareMFA)
                        requareMFA(itemId, r);
                    return;
                }
                if (r->errorCode == YIMFAVerdict::Passed)
                    return wait();
                errorStep(YIError(YIServerErrorDomain, r->errorCode, QStringLiteral("Can't get MFA response.")));
            },
            errorStep);
    };

    // No check runs before the start, so an item whose stored status asks for new credentials is
    // refreshed all the same.
    startItemRefresh(
        itemId, code, nullptr,
        [=](qint64 status, bool isMFA) {
            using S = YIRefreshStatus;
            if (status == S::Started)
                return wait();
            // Both states lead to the MFA check only if the service or the item is marked for MFA.
            // Otherwise the refresh is treated as a plain one.
            if (status == S::StartedWithMFA || status == S::AwaitingMFA)
                return isMFA ? mfaCheck() : wait();
            // An item refreshed a short while ago counts as success here, without a call of
            // passedMFA, while refreshBankUserData reports the same status as an error.
            if (status == S::TooSoon) {
                if (success)
                    success(itemId);
                return;
            }
            errorStep(YIError(YIServerErrorDomain, -1, QStringLiteral("Can't start refresh for item %1, refresh status %2.").arg(itemId).arg(status)));
        },
        errorStep);
}
