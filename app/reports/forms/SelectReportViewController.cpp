/*
 * Shows the report kinds as groups of picture buttons and tells the delegate which one was picked.
 * One static table drives everything: buildView makes a button for each row and a heading for each
 * change of group, viewDidLoad fills in the texts and starts the layout, and a tap leads back to
 * the row by its index. buttons_ therefore has to stay in step with the table. Before a pick is
 * sent on, it is checked against the user's data, and an alert takes its place when the data the
 * report needs is missing.
 */
#include "app/reports/forms/SelectReportViewController.h"

#include "app/toolkit/AnimatedContainerView.h"
#include "app/transactions/TransactionAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace reports {

namespace {

const double kButtonW = 120;
const double kButtonH = 160;

// A report kind's picture: a line, bars, a pie or a grid on a card.
QImage glyphImage(int glyph)
{
    // Drawn at 160 pixels a side but shown at 84 units, so it stays sharp on displays with nearly
    // two pixels a unit.
    const int s = 160;
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(200, 206, 214), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8, 8, s - 16, s - 16), 16, 16);
    const QColor blue(74, 144, 226), green(106, 196, 101), orange(243, 135, 113);
    switch (glyph) {
    case 0: {
        QPainterPath path;
        path.moveTo(30, 115);
        path.lineTo(60, 80);
        path.lineTo(85, 95);
        path.lineTo(130, 45);
        p.setPen(QPen(blue, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case 1: {
        p.setPen(Qt::NoPen);
        // The bars stand on y 125 and start 26 apart with a width of 18: the last one starts at x
        // 108 and, being 100 high, reaches from y 25 to 125.
        const double heights[] = {50, 85, 65, 100};
        const QColor colours[] = {blue, green, orange, blue};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(colours[i]);
            p.drawRoundedRect(QRectF(30 + i * 26, 125 - heights[i], 18, heights[i]), 3, 3);
        }
        break;
    }
    case 2: {
        p.setPen(QPen(Qt::white, 2));
        // drawPie counts in sixteenths of a degree, counterclockwise from three o'clock. The
        // slices run from 90 to 240, 240 to 320 and 320 to 450 degrees, which closes the circle:
        // 150 + 80 + 130 = 360.
        const QRectF r(35, 35, 90, 90);
        p.setBrush(blue);
        p.drawPie(r, 90 * 16, 150 * 16);
        p.setBrush(green);
        p.drawPie(r, 240 * 16, 80 * 16);
        p.setBrush(orange);
        p.drawPie(r, 320 * 16, 130 * 16);
        break;
    }
    default: {
        p.setPen(QPen(QColor(150, 160, 172), 2));
        p.setBrush(Qt::NoBrush);
        // Five lines each way make a grid of four by four cells; the tinted strip drawn afterwards
        // covers the first row like a table head.
        for (int i = 0; i <= 4; ++i) {
            p.drawLine(QPointF(30, 35 + i * 22.5), QPointF(130, 35 + i * 22.5));
            p.drawLine(QPointF(30 + i * 25, 35), QPointF(30 + i * 25, 125));
        }
        p.fillRect(QRectF(31, 36, 99, 21), QColor(74, 144, 226, 90));
        break;
    }
    }
    return img;
}

const char* groupHeadingKey(long group)
{
    switch (group) {
    case SelectReportViewController::Accounts: return "LBL_ACCOUNTS";
    case SelectReportViewController::Budgets: return "LBL_BUDGETS";
    case SelectReportViewController::Categories: return "SETTINGS_TITLE_CATEGORIES";
    case SelectReportViewController::Payees: return "SETTINGS_TITLE_PAYEES";
    case SelectReportViewController::Tags: return "LBL_TAGS";
    case SelectReportViewController::Spreadsheets: return "LBL_SPREADSHEETS";
    // Other has no case of its own and gets its heading here, as would a group added without a
    // case.
    default: return "CATEGORY_NAME_Other";
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Buttons

Rect TLReportButtonCell::titleRect(const Rect& frame, double h)
{
    // Taller fonts start at a smaller y and get room for three lines plus 10. A font height of 16
    // gives y 99 and a height of 58, ending at 157 within the 160-unit button; at 18 the end, 125
    // + 2h, passes 160. The frame's own y is not added.
    return Rect(frame.origin.x, 105 - (h - 10), frame.size.width, 3 * h + 10);
}

Rect TLReportButtonCell::drawTitle(const QString& title, const Rect& frame, const QFont& font, platform::ui::DrawContext& ctx)
{
    const double h = QFontMetricsF(font).height();
    const Rect r = titleRect(frame, h);
    QPainter& p = ctx.painter();
    p.save();
    p.setFont(font);
    p.setPen(QColor(64, 64, 64));
    p.drawText(ctx.toQt(r), int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), title);
    p.restore();
    return r;
}

void TLReportButton::drawCell(const Rect& f, platform::ui::DrawContext& ctx)
{
    const QImage& pic = image();
    if (!pic.isNull()) {
        const Rect r(f.origin.x + (f.size.width - 84) / 2, 8, 84, 84);
        QPainter& p = ctx.painter();
        // The painter's state is saved so that the dimming of a pressed button does not carry over
        // to the focus frame and the title.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (isHighlighted())
            p.setOpacity(0.7);
        p.drawImage(ctx.toQt(r), pic);
        p.restore();
    }
    if (focused_) {
        QPainter& p = ctx.painter();
        p.save();
        p.setPen(QPen(QColor(74, 144, 226), 2));
        p.setBrush(Qt::NoBrush);
        // Four units larger than the picture on each side, from y 4 to 96, and so clear of a title
        // that starts at 99.
        p.drawRoundedRect(ctx.toQt(Rect(f.origin.x + (f.size.width - 92) / 2, 4, 92, 92)), 12, 12);
        p.restore();
    }
    TLReportButtonCell::drawTitle(title(), f, font(), ctx);
}

// The flag is kept because drawCell draws the focus frame itself; update asks for the repaint that
// shows it.
void TLReportButton::focusInEvent(QFocusEvent* e)
{
    focused_ = true;
    update();
    TLImageButton::focusInEvent(e);
}

void TLReportButton::focusOutEvent(QFocusEvent* e)
{
    focused_ = false;
    update();
    TLImageButton::focusOutEvent(e);
}

// ---------------------------------------------------------------------------
// The picker

const std::vector<SelectReportViewController::Entry>& SelectReportViewController::entries()
{
    // Each row gives group, title key, report type, options and picture. Rows of a group must stay
    // together, because a heading is made at each change of group. The type alone does not
    // identify a row: 7 stands for both expense categories (options 1) and income categories
    // (options 2), so type and options travel together.
    static const std::vector<Entry> e{
        {Accounts, QStringLiteral("LBL_NETWORTH_REPORT_TITLE"), 3, 0, 0},
        {Accounts, QStringLiteral("LBL_BALANCE_OVER_TIME"), 1, 0, 0},
        {Accounts, QStringLiteral("LBL_CASHFLOW"), 4, 0, 1},
        {Budgets, QStringLiteral("LBL_REPORT_COMPARE_BUDGETS"), 6, 0, 1},
        {Budgets, QStringLiteral("LBL_BALANCE_OVER_TIME"), 5, 0, 0},
        {Categories, QStringLiteral("LBL_COMPARE_EXPENSE_CATEGORIES"), 7, 1, 2},
        {Categories, QStringLiteral("LBL_COMPARE_INCOME_CATEGORIES"), 7, 2, 2},
        {Categories, QStringLiteral("LBL_EXPENSE_CATEGORY_OVER_TIME"), 11, 1, 1},
        {Categories, QStringLiteral("LBL_INCOME_CATEGORY_OVER_TIME"), 11, 2, 1},
        {Categories, QStringLiteral("LBL_BREAKDOWN_EXPENSES_OVER_TIME"), 16, 1, 3},
        {Categories, QStringLiteral("LBL_BREAKDOWN_INCOMES_OVER_TIME"), 16, 2, 3},
        {Payees, QStringLiteral("LBL_COMPARE_EXPENSE_PAYEES"), 8, 1, 2},
        {Payees, QStringLiteral("LBL_COMPARE_INCOME_PAYEES"), 8, 2, 2},
        {Payees, QStringLiteral("LBL_EXPENSE_PAYEE_OVER_TIME"), 12, 1, 1},
        {Payees, QStringLiteral("LBL_INCOME_PAYEE_OVER_TIME"), 12, 2, 1},
        {Payees, QStringLiteral("LBL_BREAKDOWN_EXPENSES_OVER_TIME"), 17, 1, 3},
        {Payees, QStringLiteral("LBL_BREAKDOWN_INCOMES_OVER_TIME"), 17, 2, 3},
        {Tags, QStringLiteral("LBL_COMPARE_EXPENSE_TAGS"), 14, 1, 2},
        {Tags, QStringLiteral("LBL_COMPARE_INCOME_TAGS"), 14, 2, 2},
        {Tags, QStringLiteral("LBL_EXPENSE_TAG_OVER_TIME"), 15, 1, 1},
        {Tags, QStringLiteral("LBL_INCOME_TAG_OVER_TIME"), 15, 2, 1},
        {Tags, QStringLiteral("LBL_BREAKDOWN_EXPENSES_OVER_TIME"), 18, 1, 3},
        {Tags, QStringLiteral("LBL_BREAKDOWN_INCOMES_OVER_TIME"), 18, 2, 3},
        {Spreadsheets, QStringLiteral("LBL_BREAKDOWN_PAYEES_OVER_CATEGORIES"), 19, 0, 3},
        {Spreadsheets, QStringLiteral("LBL_BREAKDOWN_CATEGORIES_OVER_TAGS"), 20, 0, 3},
        {Spreadsheets, QStringLiteral("LBL_BREAKDOWN_PAYEES_OVER_TAGS"), 21, 0, 3},
        {Other, QStringLiteral("LBL_REPORT_STATISTICS"), 9, 0, 3},
        {Other, QStringLiteral("LBL_PROFIT_AND_LOSS"), 13, 0, 1},
        {Other, QStringLiteral("LBL_SPREADSHEET"), 0, 256, 3},
        {Other, QStringLiteral("LBL_REPORT_CUSTOM"), 0, 0, 0},
        {Other, QStringLiteral("LBL_REPORT_CATEGORIES_DRILLDOWN"), 10, 0, 1},
    };
    return e;
}

SelectReportViewController::SelectReportViewController() : TLViewController(QStringLiteral("SelectReportViewController")) {}

std::unique_ptr<SelectReportViewController> SelectReportViewController::createWithDelegate(SelectReportViewControllerDelegate* delegate)
{
    auto picker = std::make_unique<SelectReportViewController>();
    // Asking for the view builds it now, so heightForWidth, which needs the container, can be
    // called as soon as this returns.
    picker->view();
    picker->setDelegate(delegate);
    return picker;
}

View* SelectReportViewController::buildView()
{
    auto* container = new AnimatedGroupedContainerView(Rect(0, 0, 900, 600));
    container_ = container;
    // Headings and buttons in reading order, which is also the Tab order.
    long group = 0;
    for (const Entry& e : entries()) {
        // A heading is added when the group differs from the one before. The count starts from 0,
        // so a first group with code 0 would get none.
        if (e.group != group) {
            group = e.group;
            auto* heading = TextField::label(QString(), Rect(10, 0, 400, 20));
            heading->setFont(platform::ui::systemFont(14, true));
            heading->setTag(group);
            container->addSubview(heading);
            headings_.push_back(heading);
        }
        auto* b = new TLReportButton(Rect(0, 0, kButtonW, kButtonH));
        b->setTag(e.group);
        b->setImage(glyphImage(e.glyph));
        b->setFocusPolicy(Qt::StrongFocus);
        // Taken before the push, so it equals the row number in entries(); the handler keeps it by
        // value.
        const size_t index = buttons_.size();
        b->setHandler([this, index](platform::ui::Control*) { tapEntry(index); });
        container->addSubview(b);
        buttons_.push_back(b);
    }
    return container;
}

void SelectReportViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    for (TextField* h : headings_)
        setText(h, LSTR(QString::fromLatin1(groupHeadingKey(h->tag()))));
    // Button i belongs to row i, so nothing may be added to buttons_ outside buildView's loop.
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setTitle(LSTR(entries()[i].titleKey));
    container_->setEdgeInsets({0, 10, 0, 10});
    container_->setInterGroupsSpacing(55);
    container_->setInterViewSpacing({15, 20});
    for (TextField* h : headings_)
        container_->addGroupLabel(h);
    for (TLReportButton* b : buttons_)
        container_->addAnimatingView(b);
    // Comes last, once the container has its spacing, headings and buttons.
    layoutButtons(false);
}

double SelectReportViewController::heightForWidth(double width) const { return container_->heightForWidth(width); }

void SelectReportViewController::layoutButtons(bool animated) { container_->layoutAnimatingViews(animated); }

// An empty string means the report may be opened, which is also the answer while there is no user
// to check. With a single budget, type 5 passes but type 6, which compares budgets, is refused.
// The result is a message key, not a finished text.
QString SelectReportViewController::refusalFor(int type, qint64) const
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    if (!user)
        return QString();
    switch (type) {
    case 5: return user->budgetsArray().empty() ? QStringLiteral("ALERT_NO_BUDGETS_FOR_BUDGET_REPORT") : QString();
    case 6: return user->budgetsArray().size() < 2 ? QStringLiteral("ALERT_NO_BUDGETS_FOR_BUDGETS_MONEY_REPORT") : QString();
    case 8: return user->payeesSortedArray().empty() ? QStringLiteral("ALERT_NO_PAYEES_FOR_PAYEES_MONEY_REPORT") : QString();
    case 14: return user->tagsArray().empty() ? QStringLiteral("ALERT_NO_TAGS_FOR_TAGS_MONEY_REPORT") : QString();
    default: return QString();
    }
}

void SelectReportViewController::tapEntry(size_t index)
{
    if (index >= entries().size())
        return;
    const Entry& e = entries()[index];
    const QString refusal = refusalFor(e.reportType, e.options);
    // A refused pick ends with the alert, and the delegate hears nothing of it.
    if (!refusal.isEmpty()) {
        TransactionAlert a;
        a.messageKey = refusal;
        a.cancelKey = QStringLiteral("BTN_CANCEL");
        a.window = view()->window();
        TransactionAlerts::show(a);
        return;
    }
    sendReport(e.reportType, e.options);
}

void SelectReportViewController::sendReport(int type, qint64 options)
{
    if (delegate_)
        delegate_->selectReportViewControllerDidSelectReport(type, options);
}

} // namespace reports
