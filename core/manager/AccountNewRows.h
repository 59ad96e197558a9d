#pragma once
// Whether an account holds a saved transaction marked new after a day, asked
// of the search worker: the count reads the account's rows in a read-only
// context of the worker's, never on the main thread (no index serves it).
#include "platform/foundation/Date.h"

#include <functional>
#include <memory>

class SearchThreadsManager;
class TLAccount;

// Answers on the main thread, later (or at once on the calling thread when
// the main context holds unsaved changes, which then take part); not at all
// when the manager stops first or the account is gone.
void askWhetherAccountHasRowsMarkedNewSince(SearchThreadsManager& searches, const std::shared_ptr<TLAccount>& account, const Date& since,
                                            std::function<void(bool)> answer);
