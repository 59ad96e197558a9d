/*
 * Builds the forecast panel and the popover that carries it. buildView makes the fixed part once:
 * the title, the all-accounts figures, the hidden rate notice and the explanation, inside a
 * scrolling document. setDate then collects the user's accounts, asks FacadeBudgets for the day's
 * figures, adds one block per account and moves the explanation below them. The forecast's vectors
 * run parallel to the account list, with the total as one extra last entry. The popover class
 * holds the panel at a fixed size and works out on which side of a day it opens.
 */
#include "app/planning/bills/UIForecastViewController.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TLAccountsModelController.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/ui/ScrollView.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <variant>

namespace {

constexpr double kHeight = 460;

// The amount passes through formatForecastBalance first, and that result is what gets its currency
// text. The account blocks and the total both come through here, so their figures are formatted
// alike.
QString money(double amount, const QString& currency)
{
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatForecastBalance(amount, currency), currency);
}

} // namespace

UIForecastViewController::UIForecastViewController() : TLViewController(QStringLiteral("UIForecastViewController")) {}

std::unique_ptr<UIForecastViewController> UIForecastViewController::create()
{
    // Asking for the view here builds the labels before the caller gets the controller; setDate
    // and the label getters also call view() first, because the label pointers are null until
    // buildView has run.
    auto c = std::make_unique<UIForecastViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLForeCastPopoverController> UIForecastViewController::createPopover()
{
    return std::make_shared<TLForeCastPopoverController>(create());
}

// Gives the plain style shared by captions, figures and notes; callers then override font, colour
// or alignment. The label belongs to no view until the caller adds it.
TextField* UIForecastViewController::labelWithFrame(const Rect& frame)
{
    auto* l = TextField::label(QString(), frame);
    l->setFont(platform::ui::systemFont(12, false));
    l->setTextColor(QColor(60, 64, 70));
    return l;
}

View* UIForecastViewController::buildView()
{
    auto* root = new TLView({0, 0, kWidth, kHeight});
    root->setFlipped(true);
    root->setBackgroundColor(QColor(250, 250, 251));
    title_ = TextField::label(QString(), {10, 10, kWidth - 20, 22});
    title_->setFont(platform::ui::systemFont(14, true));
    title_->setAlignment(Qt::AlignCenter);
    root->addSubview(title_);
    scroll_ = new platform::ui::ScrollView({0, 40, kWidth, kHeight - 40});
    scroll_->setHasVerticalScroller(true);
    scroll_->setAutohidesScrollers(true);
    scroll_->setDrawsBackground(false);
    document_ = new TLView({0, 0, kWidth, kHeight - 40});
    document_->setFlipped(true);
    scroll_->setDocumentView(document_);
    root->addSubview(scroll_);

    auto* all = TextField::label(LSTR(QStringLiteral("LBL_FOR_ALL_ACCOUNTS")), {0, 10, kWidth, 18});
    all->setFont(platform::ui::systemFont(13, true));
    all->setAlignment(Qt::AlignCenter);
    document_->addSubview(all);
    const QString keys[] = {QStringLiteral("LBL_BALANCE"), QStringLiteral("BTN_INCOMES"), QStringLiteral("BTN_EXPENSES")};
    // Addresses of the members, so the loop can fill allBalance_, allIncomes_ and allExpenses_ in
    // the order of the keys. The rows start at 40, 64 and 88, and the last ends at 104, just above
    // the rate notice at 110.
    TextField** values[] = {&allBalance_, &allIncomes_, &allExpenses_};
    for (int i = 0; i < 3; ++i) {
        auto* caption = labelWithFrame({13, 40.0 + 24 * i, 110, 16});
        caption->setStringValue(LSTR(keys[i]) + QStringLiteral(": "));
        document_->addSubview(caption);
        *values[i] = labelWithFrame({129, 40.0 + 24 * i, 170, 16});
        (*values[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*values[i])->setFont(platform::ui::systemFont(12, true));
        document_->addSubview(*values[i]);
    }
    // Under the total, inside the first screenful: the reason a total is missing
    // must be read before any account block.
    rateMissing_ = labelWithFrame({13, 110, kWidth - 26, 58});
    rateMissing_->setStringValue(LSTR(QStringLiteral("LBL_FORECAST_RATE_MISSING")));
    rateMissing_->setLineBreakMode(0);
    // As many lines as the text takes in this font, still above the first
    // account block (its name at kBlockTop + 5).
    const double needed = std::ceil(QFontMetricsF(rateMissing_->font())
                                        .boundingRect(QRectF(0, 0, kWidth - 26, 1000), Qt::TextWordWrap, rateMissing_->stringValue())
                                        .height());
    // The height stays between 58 and 180 + 5 - 110 - 3 = 72, so a long translation ends 3 points
    // above the first account's name at 185.
    rateMissing_->setFrameSize({kWidth - 26, std::min(std::max(needed, 58.0), kBlockTop + 5 - 110 - 3)});
    rateMissing_->setTextColor(QColor(214, 72, 56));
    rateMissing_->setHidden(true);
    document_->addSubview(rateMissing_);
    // Only a starting place: setDate moves it below the last account block.
    explanation_ = labelWithFrame({13, kBlockTop, kWidth - 26, 60});
    explanation_->setStringValue(LSTR(QStringLiteral("FINANCIAL_EXPLANATION")));
    explanation_->setLineBreakMode(0);
    explanation_->setTextColor(QColor(120, 124, 130));
    document_->addSubview(explanation_);
    return root;
}

void UIForecastViewController::setDate(const Date& date)
{
    view();
    date_ = date;
    title_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_FINANCIAL_FORCAST_FOR_A")), {stringDateValue(date)}));
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    // The total is shown in the user's default currency, or in USD when there is no user or no
    // settings.
    const QString target = user && user->appSettings() ? user->appSettings()->defaultCurrency() : QStringLiteral("USD");
    std::vector<std::shared_ptr<TLAccount>> accounts;
    TLAccountsModelController model;
    model.setShowGroups(true);
    model.setShowNetworth(false);
    model.setIsAlwaysExpanded(true);
    model.updateAccountsArray();
    // Keeps only accounts of the current user and drops other entries, groups among them. The
    // order kept here matters: index k in accounts must name the same account as index k in the
    // forecast's vectors. Without a user the list stays empty.
    for (const auto& item : model.objects())
        if (const auto* o = std::get_if<ObjectPtr>(&item))
            if (auto a = std::dynamic_pointer_cast<TLAccount>(*o); a && user && a->user() == user)
                accounts.push_back(a);
    BalanceForecast f;
    // Without a FacadeBudgets f keeps its default state. The loop and the total below both go by
    // the size of balances, so an empty result gives no blocks, and dashes for the total.
    if (auto budgets = FacadeBudgets::shared())
        f = budgets->calculateForecastForDate(date, accounts);
    complete_ = f.isComplete;
    const double w = kWidth;
    double top = 0;
    for (size_t k = 0; k < accounts.size() && k < f.balances.size(); ++k) {
        // Blocks repeat every 130 points. The first has top 170, its name at 185, figures at 218,
        // 242 and 266 and its line at 290; the second starts from top 300.
        top = kBlockTop + kBlockHeight * double(k) - 10;
        const QString cur = accounts[k]->currencyName();
        auto* name = labelWithFrame({0, top + 15, w, 17});
        name->setStringValue(accounts[k]->name());
        name->setAlignment(Qt::AlignCenter);
        name->setFont(platform::ui::systemFont(13, true));
        document_->addSubview(name);
        names_.push_back(name);
        const QString keys[] = {QStringLiteral("LBL_BALANCE"), QStringLiteral("BTN_INCOMES"), QStringLiteral("BTN_EXPENSES")};
        // Only the size of balances is checked by the loop, so incomes and expenses must be at
        // least as long.
        const double amounts[] = {f.balances[k], f.incomes[k], f.expenses[k]};
        for (int i = 0; i < 3; ++i) {
            auto* caption = labelWithFrame({13, top + 48 + 24 * i, 110, 16});
            caption->setStringValue(LSTR(keys[i]) + QStringLiteral(": "));
            document_->addSubview(caption);
            auto* value = labelWithFrame({129, top + 48 + 24 * i, 170, 16});
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setStringValue(money(amounts[i], cur));
            document_->addSubview(value);
        }
        auto* line = new TLView({13, top + 120, 293, 1});
        line->setBackgroundColor(QColor(222, 225, 230));
        document_->addSubview(line);
    }
    const double explanationY = kBlockTop + kBlockHeight * double(accounts.size());
    explanation_->setFrameOrigin({13, explanationY});
    // With two accounts the explanation starts at 180 + 2 * 130 = 440, and its height plus 10 is
    // added. The document is never made shorter than the visible area.
    document_->setFrameSize({w, std::max(explanationY + explanation_->height() + 10, scroll_->contentSize().height)});
    // The total exists only as the entry after the accounts: for two accounts, balances must hold
    // three values and back() is the third. Without this size check, back() could show the last
    // account's figure as the total.
    if (complete_ && f.balances.size() == accounts.size() + 1) {
        allBalance_->setStringValue(money(f.balances.back(), target));
        allIncomes_->setStringValue(money(f.incomes.back(), target));
        allExpenses_->setStringValue(money(f.expenses.back(), target));
    } else {
        // A figure without every amount would read as the forecast: say why there is none.
        allBalance_->setStringValue(QStringLiteral("\u2014"));
        allIncomes_->setStringValue(QStringLiteral("\u2014"));
        allExpenses_->setStringValue(QStringLiteral("\u2014"));
        allBalance_->setToolTip(rateMissing_->stringValue());
    }
    rateMissing_->setHidden(complete_);
    scroll_->scrollToTop();
}

TLForeCastPopoverController::TLForeCastPopoverController(std::unique_ptr<UIForecastViewController> content)
    : TLPopoverController(std::move(content))
{
    // The size does not depend on the number of accounts; a longer list scrolls inside the panel.
    setPopoverContentSize({UIForecastViewController::kWidth, kHeight});
}

// Translates the positions of positionForPoint into edge numbers, where 0 is minimum x, 1 minimum
// y, 2 maximum x and 3 maximum y. Left, position 2, thus becomes edge 0.
int TLForeCastPopoverController::preferredEdgeForPosition(int position)
{
    switch (position) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 3;
    case 4: return 2;
    default: return 3;
    }
}

int TLForeCastPopoverController::positionForPoint(Point p, Size area, Size popover)
{
    const double w2 = popover.width / 2, h = popover.height;
    // In an 800 high area with a 460 high popover, a day at y 600 has 200 above and 600 below, so
    // below (1); at y 400 neither side holds it, so left (2); at y 300 there are 500 above, so
    // above (3).
    const int preferred = area.height - p.y < h ? (p.y < h ? 2 : 1) : 3;
    // The side edges win over the vertical choice. With width 320 in a 1000 wide area, x 900
    // reaches 1060 and goes left, while x 100 reaches -60 and goes right.
    if (p.x + w2 > area.width)
        return 2;
    if (p.x - w2 < 0)
        return 4;
    if (preferred == 1)
        return p.y - h < 0 ? 3 : 1;
    if (preferred == 3)
        return p.y + h <= area.height ? 3 : 1;
    return 2;
}

UIForecastViewController* TLForeCastPopoverController::forecast() const
{
    // Null when the content is not a forecast panel.
    return qobject_cast<UIForecastViewController*>(contentViewController());
}
