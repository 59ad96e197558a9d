#pragma once
// What the forms and lists ask of screens built elsewhere, as replaceable
// calls with a logged default: the main window's reminder that the program
// exists on other platforms (after a new transaction), and the receipt
// preview window that the lists toggle. The shell sets the real ones.
#include <functional>
#include <memory>

class Transaction;
namespace platform::ui {
class Window;
}

struct TransactionFormHooks {
    // Runs the installed reminder (the default only logs).
    static void showOtherPlatformsReminder();
    // Null puts the logged default back.
    static void setOtherPlatformsReminder(std::function<void()> fn);

    // Opens the transaction's edit form where it is listed (the accounts
    // screen installs it; the default only logs).
    using TransactionEditor = std::function<void(const std::shared_ptr<Transaction>& t)>;
    static void showTransactionEditor(const std::shared_ptr<Transaction>& t);
    static void setTransactionEditor(TransactionEditor fn);

    // Shows the transaction's receipts from the image at the index, or
    // closes the preview when it shows.
    using PreviewToggle = std::function<void(platform::ui::Window* over, const std::shared_ptr<Transaction>& t, int imageNum)>;
    static void toggleReceiptPreview(platform::ui::Window* over, const std::shared_ptr<Transaction>& t, int imageNum);
    static void setReceiptPreviewToggle(PreviewToggle fn);
};
