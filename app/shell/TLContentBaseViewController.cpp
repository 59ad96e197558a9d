#include "app/shell/TLContentBaseViewController.h"

#include "core/foundation/StringsLocalizer.h"

#include <QHash>

namespace {
QHash<QString, SectionScreens::Factory>& factories()
{
    static QHash<QString, SectionScreens::Factory> f;
    return f;
}

class BarView : public TLView {
public:
    BarView(const Rect& f, bool top) : TLView(f), top_(top) {}

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillGradient(bounds(), QColor(250, 250, 251), QColor(232, 233, 236), 270);
        ctx.fillRect(top_ ? Rect(0, 0, width(), 1) : Rect(0, height() - 1, width(), 1), QColor(205, 207, 212));
    }

private:
    bool top_;
};

class EmptySectionView : public TLView {
public:
    EmptySectionView(const Rect& f, QString text) : TLView(f), text_(std::move(text)) {}

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillRect(bounds(), Qt::white);
        ctx.drawText(text_, bounds(), platform::ui::systemFont(13), QColor(150, 154, 162), Qt::AlignCenter);
    }

private:
    QString text_;
};
} // namespace

TLContentBaseViewController::TLContentBaseViewController(const QString& nibName, const QString& titleKey)
    : TLViewController(nibName), titleKey_(titleKey)
{
}

View* TLContentBaseViewController::buildView()
{
    const double w = 860, h = 640, barH = 48, bottomH = 40;
    auto* root = new TLView({0, 0, w, h});
    root->setBackgroundColor(Qt::white);
    root->setAutoresizingMask(View::WidthSizable | View::HeightSizable);

    topBar_ = new BarView({0, h - barH, w, barH}, true);
    topBar_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(topBar_);
    titleLabel_ = TextField::label(LSTR(titleKey_), {16, 12, 360, 24});
    titleLabel_->setFont(platform::ui::systemFont(14, true));
    titleLabel_->setTextColor(QColor(40, 44, 52));
    topBar_->addSubview(titleLabel_);
    searchField_ = new TextField({w - 236, 11, 220, 26});
    searchField_->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    searchField_->setAutoresizingMask(View::MinXMargin);
    topBar_->addSubview(searchField_);

    bottomBar_ = new BarView({0, 0, w, bottomH}, false);
    bottomBar_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    root->addSubview(bottomBar_);

    mainFrame_ = new EmptySectionView({0, bottomH, w, h - barH - bottomH}, LSTR(QStringLiteral("LBL_SECTION_EMPTY")));
    mainFrame_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(mainFrame_);
    return root;
}

void TLContentBaseViewController::setTitleHeader(const QString& t)
{
    view();
    setText(titleLabel_, t);
}

bool TLContentBaseViewController::focusOnSearchField()
{
    view();
    if (!searchField_ || !searchField_->window())
        return false;
    return searchField_->window()->makeFirstResponder(searchField_);
}

void SectionScreens::registerScreen(const QString& className, Factory factory)
{
    factories().insert(className, std::move(factory));
}

void SectionScreens::unregisterScreen(const QString& className)
{
    factories().remove(className);
}

std::unique_ptr<TLContentBaseViewController> SectionScreens::create(const QString& className, const QString& titleKey)
{
    auto it = factories().constFind(className);
    if (it != factories().constEnd()) {
        if (auto screen = it.value()())
            return screen;
    }
    return std::make_unique<TLContentBaseViewController>(className, titleKey);
}
