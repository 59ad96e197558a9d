/*
 * Keeps three replaceable callbacks in function-local statics, so what a setter stores lasts for
 * the whole run. Each request calls the stored function if there is one and otherwise logs a
 * single line, so a caller needs no check of its own.
 */
#include "app/transactions/forms/TransactionFormHooks.h"

#include "core/foundation/Logging.h"

namespace {
std::function<void()>& reminder()
{
    // Built on the first call, so a setter may run before other statics of the program exist.
    static std::function<void()> fn;
    return fn;
}
TransactionFormHooks::PreviewToggle& previewToggle()
{
    static TransactionFormHooks::PreviewToggle fn;
    return fn;
}
TransactionFormHooks::TransactionEditor& editor()
{
    static TransactionFormHooks::TransactionEditor fn;
    return fn;
}
} // namespace

void TransactionFormHooks::showTransactionEditor(const std::shared_ptr<Transaction>& t)
{
    // Calling an empty std::function throws, hence the test before the call.
    if (editor())
        editor()(t);
    else
        logMessage("General", LogLevel::Info, "A transaction's edit form was asked for; no screen shows it");
}

void TransactionFormHooks::setTransactionEditor(TransactionEditor fn)
{
    // Replaces the earlier function; an empty one brings the logging back.
    editor() = std::move(fn);
}

void TransactionFormHooks::showOtherPlatformsReminder()
{
    if (reminder())
        reminder()();
    else
        logMessage("General", LogLevel::Info, "Other-platforms reminder asked; none installed");
}

void TransactionFormHooks::setOtherPlatformsReminder(std::function<void()> fn)
{
    reminder() = std::move(fn);
}

void TransactionFormHooks::toggleReceiptPreview(platform::ui::Window* over, const std::shared_ptr<Transaction>& t, int imageNum)
{
    if (previewToggle())
        previewToggle()(over, t, imageNum);
    else
        logMessage("General", LogLevel::Info, "Receipt preview asked from a list; no preview window installed");
}

void TransactionFormHooks::setReceiptPreviewToggle(PreviewToggle fn)
{
    previewToggle() = std::move(fn);
}
