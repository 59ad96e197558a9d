#include "app/toolkit/WizardAlerts.h"

#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <memory>

QString WizardAlert::message() const
{
    return messageText.isEmpty() ? LSTR(messageKey) : messageText;
}

void presentWizardAlert(const WizardAlert& alert, bool keysBackToWindow)
{
    QPointer<platform::ui::Window> window(alert.window);
    const bool forWindow = alert.window != nullptr;
    TLDelayedPerform::perform(0.1, [alert, window, forWindow, keysBackToWindow] {
        // The wizard closed before its alert came up: nobody is left to read
        // or answer it, and a modal alert of its own would hold the program.
        if (forWindow && !window)
            return;
        QStringList others;
        for (const auto& k : alert.otherKeys)
            others << LSTR(k);
        auto view = std::make_shared<TLAlertView>(alert.titleKey.isEmpty() ? QString() : LSTR(alert.titleKey), alert.message(), nullptr,
                                                  LSTR(alert.cancelKey), others);
        if (window)
            view->setParentWindow(window);
        const long index = view->show();
        if (keysBackToWindow && window)
            window->makeKeyAndOrderFront();
        // Escape closes through the hidden button: that is the cancel answer.
        const long answer = index >= TLAlertView::kHiddenCloseCode ? 0 : index;
        if (alert.answered)
            alert.answered(answer);
    });
}
