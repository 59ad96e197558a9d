/*
 * Provides the default title and blank white page that settings panes build on, and the window
 * controller that hosts one page.
 */
#include "app/settings/BaseSettingsViewController.h"

#include "app/toolkit/BaseViews.h"
#include "platform/ui/WindowFrameAutosave.h"

QString BaseSettingsViewController::titleString() const
{
    return QStringLiteral("Tallora");
}

View* BaseSettingsViewController::buildView()
{
    auto* v = new TLView({0, 0, 640, 420});
    v->setFlipped(true);
    v->setBackgroundColor(Qt::white);
    return v;
}

std::unique_ptr<AppSettingsModalWindowController> AppSettingsModalWindowController::createWithViewController(TLViewController* page)
{
    auto wc = std::make_unique<AppSettingsModalWindowController>(QStringLiteral("AppSettingsModalWindowController"));
    wc->setChildController(page);
    wc->setAnimateClose(true);
    // Without a page the window gets no content or minimum size. With one, the page's size at this
    // moment becomes the smallest the window allows.
    if (page) {
        wc->setContentView(page->view());
        wc->window()->setMinSize(page->view()->frame().size);
    }
    return wc;
}

void AppSettingsModalWindowController::setFrameAutosaveName(const QString& name)
{
    platform::ui::setFrameAutosaveName(window(), name);
}
