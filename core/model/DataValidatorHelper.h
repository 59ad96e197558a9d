#pragma once
// Checks the forms run before they create or rename an account, a category or
// a budget, checks of single fields, and the short blink with which a form
// points at the fields that failed. The forms show the alerts; these only
// answer yes or no. Main thread: they read the current user's objects.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TLAccount;
class TLCategory;

class DataValidatorHelper {
public:
    static bool isDuplicateAccountName(const QString& name);
    static bool validateAccountName(const QString& name);
    static bool validateAccountEditName(const QString& name, const std::shared_ptr<TLAccount>& account);
    static bool validateCategoryNameCaseSensitive(const QString& name, const std::shared_ptr<TLCategory>& parentCategory, int categoryType);
    static bool validateCategoryName(const QString& name, const std::shared_ptr<TLCategory>& parentCategory, int categoryType);
    static bool validateBudgetName(const QString& name);
    static bool isNotEmpty(const QString& text);
    static bool isNumber(const QString& text);

    // The blink: alpha targets 0.1, 0.1, 1.0, 0.1, 1.0, 0.1, 1.0 one every 0.1
    // seconds on the main loop, then 1.0. `alive` ends it early (a view that
    // went away).
    static void blink(std::function<void(double alpha)> setAlpha, std::function<bool()> alive = {});

    // Blinks a view (anything with setAlpha(double) that is a QObject).
    template <typename V>
    static void highlightInvalidDataView(V* view)
    {
        if (!view)
            return;
        QPointer<QObject> guard(view);
        blink([view, guard](double a) { if (guard) view->setAlpha(a); }, [guard] { return !guard.isNull(); });
    }
    // Blinks every view; with makeFirstResponder, `focus` is called 0.5
    // seconds later with the first view it accepts (answers true for).
    template <typename V>
    static void highlightInvalidDataViewArray(const std::vector<V*>& views, bool makeFirstResponder = false,
                                              std::function<bool(V*)> focus = {})
    {
        for (V* v : views)
            highlightInvalidDataView(v);
        if (!makeFirstResponder || !focus)
            return;
        std::vector<QPointer<QObject>> guards(views.begin(), views.end());
        afterDelay(0.5, [views, guards, focus] {
            for (std::size_t i = 0; i < views.size(); ++i)
                if (guards[i] && focus(views[i]))
                    return;
        });
    }

private:
    static void afterDelay(double seconds, std::function<void()> fn);
};
