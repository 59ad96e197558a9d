#include "app/shell/MainSideBarViewController.h"

#include "core/foundation/StringsLocalizer.h"

namespace {

const QColor kSideBarColor(45, 50, 60);

// A section button: a highlight bar when selected, the title in light grey or white.
class SidebarButton : public TLImageButton {
public:
    using TLImageButton::TLImageButton;

protected:
    void drawCell(const Rect& f, platform::ui::DrawContext& ctx) override
    {
        if (state() == On)
            ctx.fillRect(f, QColor(64, 72, 86));
        if (state() == On)
            ctx.fillRect(Rect(0, 0, 3, f.height()), QColor(88, 166, 255));
        else if (isHighlighted())
            ctx.fillRect(f, QColor(55, 61, 73));
        TLImageButton::drawCell(f, ctx);
    }
};

class SideBarBackground : public TLView {
public:
    using TLView::TLView;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillRect(bounds(), kSideBarColor);
        ctx.fillRect(Rect(width() - 1, 0, 1, height()), QColor(30, 34, 41));
    }
};

} // namespace

MainSideBarViewController::MainSideBarViewController() : TLViewController(QStringLiteral("MainSideBarViewController")) {}

View* MainSideBarViewController::buildView()
{
    const double w = 220, h = 640;
    auto* root = new SideBarBackground({0, 0, w, h});
    root->setFlipped(true);  // laid out from the top down
    auto* name = TextField::label(LSTR(QStringLiteral("APP_NAME")), {20, 22, w - 40, 28});
    name->setFont(platform::ui::systemFont(16, true));
    name->setTextColor(Qt::white);
    root->addSubview(name);
    auto* header = TextField::label(LSTR(QStringLiteral("LBL_SECTIONS")).toUpper(), {20, 66, w - 40, 16});
    header->setFont(platform::ui::systemFont(8, true));
    header->setTextColor(QColor(140, 148, 162));
    root->addSubview(header);
    const QStringList keys{QStringLiteral("SECTION_ACCOUNTS"), QStringLiteral("SECTION_BUDGETS"), QStringLiteral("SECTION_SCHEDULED"),
                           QStringLiteral("SECTION_REPORTS"), QStringLiteral("SECTION_DASHBOARD")};
    double y = 88;
    for (int mode = 0; mode < keys.size(); ++mode) {
        auto* b = new SidebarButton({0, y, w - 1, 36});
        b->setTitle(LSTR(keys[mode]));
        b->setFont(platform::ui::systemFont(11));
        b->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        TLImageButton::setTextMargin(24, 0, b);
        b->setTitleColor(QColor(205, 210, 218), 0);
        b->setTitleColor(Qt::white, 69);
        b->setTag(mode);
        b->setHandler([this, mode](Control*) { sectionPressed(mode); });
        root->addSubview(b);
        buttons_.push_back(b);
        y += 38;
    }
    return root;
}

TLImageButton* MainSideBarViewController::sectionButton(int mode) const
{
    return mode >= 0 && mode < int(buttons_.size()) ? buttons_[mode] : nullptr;
}

void MainSideBarViewController::markSelected(int mode)
{
    mode_ = mode;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        buttons_[i]->setState(i == mode ? Button::On : Button::Off);
        buttons_[i]->setTitleColor(i == mode ? QColor(Qt::white) : QColor(205, 210, 218), 0);
    }
}

void MainSideBarViewController::showSelectedMode(int mode)
{
    view();
    markSelected(mode);
}

void MainSideBarViewController::sectionPressed(int mode)
{
    view();
    markSelected(mode);
    if (delegate_)
        delegate_->setAppMode(mode, true);
}

void MainSideBarViewController::setAppMode(int mode)
{
    view();
    markSelected(mode);
    if (delegate_)
        delegate_->setAppMode(mode, false);
}
