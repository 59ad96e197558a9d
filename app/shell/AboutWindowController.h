#pragma once
// The About window: the program's icon, name, version and build, the
// company line with the year it was first shown, the rights line, and
// buttons that open the maker's support page, web site, social-media page
// and the pages of the other editions in the user's browser. Its position is
// kept between runs.
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

inline const QString kAboutWindowFrameAutosaveName = QStringLiteral("AboutWindowFrameAutosaveName");

class AboutWindowController : public platform::ui::WindowController {
    Q_OBJECT
public:
    AboutWindowController();
    ~AboutWindowController() override;

    void showWindow() override;
    void windowDidBecomeKey(platform::ui::Window* w) override;
    void windowWillClose(platform::ui::Window* w) override;
    void windowDidResize(platform::ui::Window* w) override;

    void tapOnlineHelp();
    void tapOpenWebsite();
    void tapTwitter();
    void tapWindows();
    void tapAndroid();

    platform::ui::TextField* lblAllRightsReserved() const { return lblAllRightsReserved_; }
    platform::ui::TextField* lblCompanyName() const { return lblCompanyName_; }
    platform::ui::TextField* lblAppName() const { return lblAppName_; }
    platform::ui::TextField* lblVersion() const { return lblVersion_; }
    platform::ui::Button* btnOpenHelp() const { return btnOpenHelp_; }

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    void windowDidLoad() override;

private:
    void saveFrame();
    void refreshVersion();
    platform::ui::TextField *lblAllRightsReserved_ = nullptr, *lblCompanyName_ = nullptr, *lblAppName_ = nullptr, *lblVersion_ = nullptr;
    platform::ui::ImageView* icon_ = nullptr;
    platform::ui::Button *btnOpenWebsite_ = nullptr, *btnOpenHelp_ = nullptr, *btnTwitter_ = nullptr, *btnAndroid_ = nullptr,
                         *btnWindows_ = nullptr;
};
