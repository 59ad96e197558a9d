#pragma once
// The side bar's messages: one-button notices (no accounts yet, a deletion
// that failed) and the delete confirmations, shown as a sheet on the main
// window. Every one goes through show(), so that a test answers them without
// a modal loop.
#include <QString>
#include <functional>

namespace platform::ui {
class Window;
}

struct SideBarAlert {
    QString message;          // localised
    QString informativeText;  // localised; may be empty
    // The confirming button (return code 1); empty for a notice.
    QString defaultButton;
    // The other button (return code 0); a notice's only button.
    QString otherButton;
    platform::ui::Window* window = nullptr;
    std::function<void(int returnCode)> done;
};

struct SideBarAlerts {
    using Presenter = std::function<void(const SideBarAlert&)>;
    static void show(const SideBarAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
};
