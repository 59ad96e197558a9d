#include "app/import/ImportWizardAlerts.h"

#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/StringsLocalizer.h"

#include <QPointer>
#include <memory>

namespace {

ImportWizardAlerts::Presenter& presenter()
{
    static ImportWizardAlerts::Presenter p;
    return p;
}

} // namespace

QString ImportWizardAlert::message() const
{
    return messageText.isEmpty() ? LSTR(messageKey) : messageText;
}

void ImportWizardAlerts::show(const ImportWizardAlert& alert)
{
    if (presenter()) {
        presenter()(alert);
        return;
    }
    QPointer<platform::ui::Window> window(alert.window);
    TLDelayedPerform::perform(0.1, [alert, window] {
        QStringList others;
        for (const auto& k : alert.otherKeys)
            others << LSTR(k);
        auto view = std::make_shared<TLAlertView>(alert.titleKey.isEmpty() ? QString() : LSTR(alert.titleKey), alert.message(), nullptr,
                                                  LSTR(alert.cancelKey), others);
        if (window)
            view->setParentWindow(window);
        const long index = view->show();
        // The keys go back to the wizard, where Return is Next.
        if (window)
            window->makeKeyAndOrderFront();
        // Escape closes through the hidden button: that is the cancel answer.
        const long answer = index >= TLAlertView::kHiddenCloseCode ? 0 : index;
        if (alert.answered)
            alert.answered(answer);
    });
}

void ImportWizardAlerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}
