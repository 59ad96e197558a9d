#include "app/transactions/lists/TLTransactionViewCell.h"

#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionListTVCellArranger.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "platform/ui/FontTextCache.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using platform::ui::systemFont;

namespace {

const QColor kDarkGrey(80, 84, 92);
const QColor kLightGrey(150, 154, 160);

// Widths of texts in one font, measured once each: every fill of a row
// measures its date and, in a compact row, its amount, and a list shows the
// same few dozen texts again on each refresh. One per call site; another
// font starts it afresh.
// Widths of texts in the one font a row view's label uses.
class TextWidths {
public:
    double of(const QFont& font, const QString& text)
    {
        return m_widths.of(font, text, [&] { return QFontMetricsF(font).horizontalAdvance(text); });
    }

private:
    platform::ui::FontTextCache<QString, double> m_widths{2048, 1};
};

// The list's pictures by name: the image of that name when one ships, else
// one drawn here, so that the list reads the same without image files.
QImage listImage(const QString& name)
{
    const QImage shipped = imageNamed(name);
    if (!shipped.isNull())
        return shipped;
    static QHash<QString, QImage> drawn;
    if (auto it = drawn.constFind(name); it != drawn.constEnd())
        return *it;
    const bool green = name.startsWith(QLatin1String("green")) || name.endsWith(QLatin1String("green"));
    const bool grey = name.startsWith(QLatin1String("grey"));
    const QColor c = grey ? QColor(170, 174, 180) : green ? TLTransactionListTableViewCell::greenColor() : TLTransactionListTableViewCell::redColor();
    QImage img;
    if (name.startsWith(QLatin1String("vertical_line"))) {
        img = QImage(4, 33, QImage::Format_ARGB32_Premultiplied);
        img.fill(c);
    } else if (name.endsWith(QLatin1String("_icon"))) {
        img = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // A ring on a pale disc of its colour: the category icon inside is
        // tinted with the same colour and must stand out from it.
        QColor pale = c;
        pale.setAlphaF(0.16);
        p.setPen(QPen(c, 2));
        p.setBrush(pale);
        p.drawEllipse(QRectF(2, 2, 28, 28));
    } else if (name.endsWith(QLatin1String("_flag"))) {
        img = QImage(14, 14, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.darker(130), 1.4));
        p.drawLine(QPointF(2.5, 1), QPointF(2.5, 13));
        QPainterPath flag;
        flag.moveTo(3, 1.5);
        flag.lineTo(12.5, 4.5);
        flag.lineTo(3, 7.5);
        flag.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(flag);
    }
    drawn.insert(name, img);
    return img;
}

// A category picture when none ships: the first letter, dark like a shipped
// icon, so that it takes the row's tint the same way.
QImage letterIcon(const QString& text)
{
    // Drawn once per letter: rows ask again each time they are filled.
    static QHash<QString, QImage> drawn;
    const QString letter = text.left(1).toUpper();
    if (auto it = drawn.constFind(letter); it != drawn.constEnd())
        return *it;
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setFont(systemFont(12, true));
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, letter);
    p.end();
    if (drawn.size() < 256)
        drawn.insert(letter, img);
    return img;
}

bool showsRunningBalance()
{
    auto* f = TalloraManager::existingSharedManager();
    auto user = f ? f->getUser() : nullptr;
    auto settings = user ? user->appSettings() : nullptr;
    return settings && settings->showRunningBalance();
}

// Narrower rows are compact: no running balance, the texts share what the amount leaves.
constexpr double kListCellFullRowWidth = 420;

TextField* makeLabel(View* parent, double size, const QColor& colour)
{
    auto* l = TextField::label(QString(), {});
    l->setFont(systemFont(size));
    l->setTextColor(colour);
    parent->addSubview(l);
    return l;
}

TLImageButton* makeButton(View* parent, std::function<void()> action)
{
    auto* b = TLImageButton::buttonWithType();
    b->setTitleColor(kDarkGrey, 0);
    b->setFont(systemFont(11));
    b->setHandler([action = std::move(action)](Control*) { action(); });
    parent->addSubview(b);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// TLTransactionViewCell

TLTransactionViewCell::TLTransactionViewCell(const Rect& frame) : TLBaseTableViewCell(frame)
{
    setFlipped(true);
    auto* detail = new TLView({0, double(closedHeight), frame.width(), double(openHeight - closedHeight)});
    detail->setFlipped(true);
    m_detailView = detail;
    addSubview(m_detailView);
    for (int i = 0; i < 5; ++i) {
        View* parent = i <= 1 ? static_cast<View*>(this) : m_detailView;
        m_detailLabels[size_t(i)] = makeLabel(parent, i == 1 ? 11 : 12, i == 0 ? QColor(40, 44, 52) : kDarkGrey);
        m_detailLabels[size_t(i)]->setLineBreakMode(4);
        m_detailIcons[size_t(i)] = new ImageView(Rect{});
        m_detailIcons[size_t(i)]->setImageScaling(ImageView::ProportionallyUpOrDown);
        m_detailIcons[size_t(i)]->unregisterDraggedTypes();
        parent->addSubview(m_detailIcons[size_t(i)]);
    }
    m_detailLabels[0]->setFont(systemFont(13));
}

TLTransactionViewCell::~TLTransactionViewCell() = default;

bool TLTransactionViewCell::isOpen() const
{
    return std::fabs(height() - double(openHeight)) <= 2;
}

void TLTransactionViewCell::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    m_detailView->setHidden(!isOpen());
    TLBaseTableViewCell::drawRect(dirty, ctx);
    // The row's bottom line.
    ctx.fillRect({12, height() - 1, width() - 24, 1}, QColor(232, 234, 238));
}

// ---------------------------------------------------------------------------
// TLTransactionListTableViewCell

TLTransactionListTableViewCell::TLTransactionListTableViewCell(const Rect& frame) : TLTransactionViewCell(frame)
{
    m_expenseImageView = new ImageView(Rect{});
    m_expenseImageView->setImageScaling(ImageView::AxesIndependently);
    m_categoryFrame = new ImageView(Rect{});
    m_categoryIcon = new ImageView(Rect{});
    m_categoryIcon->setImageScaling(ImageView::ProportionallyUpOrDown);
    for (ImageView* v : {m_expenseImageView, m_categoryFrame, m_categoryIcon}) {
        v->unregisterDraggedTypes();
        addSubview(v);
    }
    m_amountView = makeLabel(this, 18, kDarkGrey);
    // Amounts stay on one line: a large one shrinks, then elides, never wraps.
    m_amountView->setLineBreakMode(4);
    m_amountView->setMinimumScaleFactor(0.6);
    m_amountView->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_runningBalanceView = makeLabel(this, 14, kLightGrey);
    m_runningBalanceView->setLineBreakMode(4);
    m_runningBalanceView->setMinimumScaleFactor(0.6);
    m_runningBalanceView->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_summaryLabel = makeLabel(this, 11, kDarkGrey);
    // One line, cut short with an ellipsis where the balance begins.
    m_summaryLabel->setLineBreakMode(4);
    // Small enough that its widest letter fits the strip left of the side line.
    m_markNewLabel = makeLabel(this, 7, TLTransactionListTableViewCell::greenColor());
    m_markNewLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_statusButton = new Button(Rect{});
    m_statusButton->setBordered(false);
    m_statusButton->setHandler([this](Control*) { doStatus(); });
    addSubview(m_statusButton);
    m_optionButton = makeButton(m_detailView, [this] { doOptions(); });
    m_duplicateButton = makeButton(m_detailView, [this] { doDuplicate(); });
    m_editButton = makeButton(m_detailView, [this] { doEdit(); });
    m_deleteButton = makeButton(m_detailView, [this] { doDelete(); });
    m_imageButton = makeButton(m_detailView, [this] { doShowImages(); });
    commonInit();
    layOut();
}

void TLTransactionListTableViewCell::commonInit()
{
    setTranslatedText();
    TLTransactionViewCell::commonInit();
    setBackgroundColor(Qt::white);
}

void TLTransactionListTableViewCell::setTranslatedText()
{
    m_optionButton->setTitle(LSTR(QStringLiteral("BTN_OPTIONS")));
    m_deleteButton->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    m_duplicateButton->setTitle(LSTR(QStringLiteral("BTN_DUPLICATE")));
    m_editButton->setTitle(LSTR(QStringLiteral("BTN_EDIT")));
    // Written down the row's edge, one letter a line.
    const QString word = LSTR(QStringLiteral("BTN_NEW")).toLower();
    QString vertical;
    for (qsizetype i = 0; i < word.size(); ++i) {
        vertical += word[i];
        if (i + 1 < word.size())
            vertical += QLatin1Char('\n');
    }
    m_markNewLabel->setStringValue(vertical);
}

void TLTransactionListTableViewCell::setFrame(const Rect& frame)
{
    TLTransactionViewCell::setFrame(frame);
    layOut();
}

void TLTransactionListTableViewCell::layOut()
{
    if (!m_amountView)
        return;
    // A list narrower than a full row (a dashboard widget) drops the running
    // balance and gives the texts what the amount leaves, rather than laying
    // out past its edge.
    const bool compact = width() < kListCellFullRowWidth;
    const double w = compact ? std::max(width(), 160.0) : width();
    // A label keeps 2 points clear on each side: the letters themselves take
    // the row's first 8 points.
    m_markNewLabel->setFrame({-2, 3, 12, 40});
    m_expenseImageView->setFrame({10, 6, 4, 33});
    m_categoryFrame->setFrame({22, 6, 33, 33});
    m_categoryIcon->setFrame({28.5, 12.5, 20, 20});
    m_detailIcons[0]->setFrame({66, 8, 14, 14});
    m_detailIcons[1]->setFrame({66, 26, 14, 14});
    m_runningBalanceView->setHidden(compact);
    m_runningBalanceView->setFrame({w - 300, 12, 125, 26});
    m_statusButton->setFrame({w - 32, 15, 16, 16});
    m_detailView->setFrame({0, double(closedHeight), w, double(openHeight - closedHeight)});
    for (int i = 2; i <= 4; ++i) {
        const double y = 2 + (i - 2) * 22;
        m_detailIcons[size_t(i)]->setFrame({66, y + 3, 14, 14});
        m_detailLabels[size_t(i)]->setFrame({84, y, std::max(0.0, w - 84 - 40), 20});
    }
    // The row's buttons share what the row has when four of full size do not fit.
    double x = compact ? 12 : 84;
    const double gap = 8;
    const double buttonWidth = compact ? std::max(40.0, (w - x - 12 - 40 - 4 * gap) / 4) : 84;
    for (TLImageButton* b : {m_optionButton, m_duplicateButton, m_editButton, m_deleteButton}) {
        b->setFrame({x, 74, buttonWidth, 24});
        x += buttonWidth + gap;
    }
    m_imageButton->setFrame({x, 74, 40, 24});
    updateLabels();
}

void TLTransactionListTableViewCell::placeSummary()
{
    TextField* date = m_detailLabels[1];
    const Rect d = date->frame();
    static TextWidths widths;
    const double dateWidth = std::ceil(widths.of(date->font(), date->stringValue() + QStringLiteral("  ")));
    const double x = d.x() + std::min(dateWidth, d.width());
    // The summary ends where the date's own box ends, in the compact layout too.
    const double right = d.x() + d.width();
    m_summaryLabel->setFrame({x, d.y(), std::max(0.0, right - x), d.height()});
}

void TLTransactionListTableViewCell::colourBy(const QColor& line, const QColor& tint, const QString& frameName)
{
    m_sideLine = line;
    if (line.isValid())
        m_expenseImageView->setImage(listImage(line == greenColor() ? QStringLiteral("vertical_line_green") : QStringLiteral("vertical_line_red")));
    else
        m_expenseImageView->setImage({});
    m_tint = tint;
    if (tint.isValid() && !m_categoryIcon->image().isNull())
        m_categoryIcon->setImage(ImageManipulationHelper::filledImageFrom(m_categoryIcon->image(), tint));
    if (!frameName.isEmpty()) {
        m_frameName = frameName;
        m_categoryFrame->setImage(listImage(frameName));
    }
}

void TLTransactionListTableViewCell::fillAllData()
{
    const TransactionRowReader row(transactionRow());
    m_sideLine = m_tint = QColor();
    m_frameName.clear();
    if (!row.isTransaction()) {
        // A deleted transaction shows nothing rather than stale values.
        for (int i = 0; i < 5; ++i) {
            m_detailLabels[size_t(i)]->setStringValue(QString());
            m_detailIcons[size_t(i)]->setHidden(true);
        }
        m_amountView->setStringValue(QString());
        m_runningBalanceView->setStringValue(QString());
        m_summaryLabel->setStringValue(QString());
        return;
    }
    if (row.type() == TransactionKind::InvestmentBuy || row.type() == TransactionKind::InvestmentSell) {
        m_summaryLabel->setStringValue(QString());
        fillInvestment(row);
        return;
    }
    TransactionListTVCellArranger arranger;
    arranger.setTransaction(row.stored() ? std::static_pointer_cast<Object>(row.stored()) : std::static_pointer_cast<Object>(row.snapshot()));

    m_statusButton->setHidden(false);
    m_imageButton->setHidden(false);
    m_optionButton->setHidden(false);
    m_editButton->setHidden(true);
    m_deleteButton->setHidden(true);
    const TransactionClass kind = row.kind();
    m_duplicateButton->setHidden(kind == TransactionClass::Refund || kind == TransactionClass::Reconcile);
    const qint64 status = row.status();
    if (status == TransactionStatus::Any) {
        m_optionButton->setHidden(true);
        m_duplicateButton->setHidden(true);
    }
    m_statusImageName = status == TransactionStatus::Uncleared ? QStringLiteral("red_flag")
                        : status == TransactionStatus::Any   ? QStringLiteral("grey_flag")
                                                             : QStringLiteral("green_flag");
    m_statusButton->setImage(listImage(m_statusImageName));
    m_statusButton->setAlternateImage(listImage(m_statusImageName));
    m_statusButton->setState(status == TransactionStatus::Uncleared ? 1 : 0);
    m_statusButton->setEnabled(status != TransactionStatus::Any);

    m_detailLabels[1]->setStringValue(arranger.getDateField());
    // Closed, a row shows who and what after its date: the detail rows with
    // them open only with the row.
    m_summaryLabel->setStringValue(arranger.payeeAndCategoriesText());
    placeSummary();
    const auto details = arranger.getLabelsAndImagesForAllOptions();
    const int positions[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const int at = positions[i];
        const bool has = i < details.labels.size();
        m_detailLabels[size_t(at)]->setStringValue(has ? details.labels[i] : QString());
        m_detailLabels[size_t(at)]->setHidden(!has);
        m_detailIcons[size_t(at)]->setImage(has && size_t(i) < details.images.size() ? details.images[size_t(i)] : QImage());
        m_detailIcons[size_t(at)]->setHidden(!has);
    }
    m_detailIcons[1]->setHidden(true);

    // A light row whose transaction went (until the change goes in) has
    // neither an object nor a snapshot: its table values show, no more.
    QStringList iconNames;
    if (row.stored())
        iconNames = row.stored()->categoriesImageNames();
    else if (row.snapshot())
        iconNames = row.snapshot()->categoriesImageNames;
    QImage icon = ImageManipulationHelper::mergeCategoryIcons(iconNames);
    if (icon.isNull())
        icon = letterIcon(details.labels.isEmpty() ? QStringLiteral("\u2022") : details.labels.first());
    m_categoryIcon->setImage(icon);

    const double amount = row.amount();
    const QString currency = row.currencyName();
    const int type = row.type();
    if (type == TransactionKind::Withdraw || type == TransactionKind::Deposit) {
        if (amount < 0 && !NumberFormatHelper::isCurrencyNumberZero(amount, currency))
            colourBy(redColor(), redColor(), QStringLiteral("red_icon"));
        else
            colourBy(greenColor(), greenColor(), QStringLiteral("green_icon"));
    } else if (type == TransactionKind::Refund) {
        colourBy(greenColor(), greenColor(), QStringLiteral("green_icon"));
    } else if (type == TransactionKind::Transfer) {
        if (amount > 0)
            colourBy(greenColor(), greenColor(), QStringLiteral("green_icon"));
        else if (amount < 0)
            colourBy(redColor(), QColor(), QStringLiteral("red_icon"));
        else
            colourBy(QColor(), QColor(), QString());
    } else if (type == TransactionKind::BudgetTransfer) {
        if (amount > 0)
            colourBy(greenColor(), greenColor(), QStringLiteral("green_icon"));
        else if (amount < 0)
            colourBy(redColor(), redColor(), QStringLiteral("red_icon"));
        else
            colourBy(QColor(), QColor(), QString());
    } else {
        colourBy(QColor(), QColor(), QString());
    }
    m_amountView->setStringValue(NumberFormatHelper::formatTransactionCellAmount(amount, currency));
    if (auto budgetTransfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(row.stored())) {
        // Money that leaves the shown budget is red, whatever its sign.
        auto from = budgetTransfer->budgetFrom();
        if (m_budget && from && from.get() == m_budget.get())
            colourBy(redColor(), redColor(), QStringLiteral("red_icon"));
        else
            colourBy(greenColor(), greenColor(), QStringLiteral("green_icon"));
    }
    m_runningBalanceView->setStringValue(QString());

    size_t attachments = 0;
    if (auto incoming = std::dynamic_pointer_cast<TransferDepositTransaction>(row.stored())) {
        if (auto sender = incoming->senderTransaction())
            attachments = sender->imagesURLsArray().size();
    } else if (row.stored()) {
        attachments = row.stored()->imagesURLsArray().size();
    } else if (row.snapshot()) {
        attachments = row.snapshot()->imagesURLsArray.size();
    }
    if (attachments == 0) {
        m_imageButton->setHidden(true);
        m_imageButton->setTitle(QStringLiteral("0"));
    } else {
        m_imageButton->setHidden(false);
        m_imageButton->setTitle(QString::number(qlonglong(attachments)));
        m_imageButton->setFont(systemFont(10));
        m_imageButton->setHandleMouseDownEvent(true);
    }

    const bool voided = row.isVoidCheque();
    strikeThrough(m_amountView, voided);
    strikeThrough(m_runningBalanceView, false);
    if (voided && showsRunningBalance())
        m_runningBalanceView->setStringValue(QStringLiteral("-"));

    const OptionalDate markedNew = row.stored() ? row.stored()->markedAsNewSinceDate() : row.snapshot() ? row.snapshot()->markedAsNewSinceDate : std::nullopt;
    m_markNewLabel->setHidden(!markedNew || std::dynamic_pointer_cast<InvestmentAccount>(row.account()) != nullptr);
    updateLabels();
}

void TLTransactionListTableViewCell::fillInvestment(const TransactionRowReader& row)
{
    const bool sell = row.type() == TransactionKind::InvestmentSell;
    m_expenseImageView->setImage(listImage(sell ? QStringLiteral("vertical_line_green") : QStringLiteral("vertical_line_red")));
    m_sideLine = sell ? greenColor() : redColor();
    const QImage icon = imageNamed(sell ? QStringLiteral("tl2_category_icon_284") : QStringLiteral("tl2_category_icon_283"));
    m_tint = sell ? redColor() : greenColor();
    m_categoryIcon->setImage(icon.isNull() ? letterIcon(sell ? QStringLiteral("S") : QStringLiteral("B"))
                                           : ImageManipulationHelper::filledImageFrom(icon, m_tint));
    m_frameName = sell ? QStringLiteral("red_icon") : QStringLiteral("green_icon");
    m_categoryFrame->setImage(listImage(m_frameName));

    auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(row.stored());
    const TransactionDTOPtr& dto = row.snapshot();
    const QString symbol = trade ? trade->symbol() : dto ? dto->symbol : QString();
    const double shares = trade ? trade->numberOfShares() : dto ? dto->numberOfShares.value_or(0) : 0;
    const double price = trade ? trade->pricePerShare() : dto ? dto->pricePerShare.value_or(0) : 0;
    const double fee = row.stored() ? row.stored()->fee() : dto ? dto->fee.value_or(0) : 0;
    const QString desc = row.stored() ? row.stored()->desc() : dto ? dto->desc : QString();
    const QString currency = row.currencyName();

    TransactionListTVCellArranger arranger;
    arranger.setTransaction(row.stored() ? std::static_pointer_cast<Object>(row.stored()) : std::static_pointer_cast<Object>(dto));
    m_detailLabels[0]->setStringValue(symbol);
    m_detailLabels[0]->setHidden(false);
    m_detailLabels[1]->setStringValue(arranger.getDateField());
    m_amountView->setStringValue(NumberFormatHelper::formatTransactionCellAmount(row.amount(), currency));
    m_detailLabels[2]->setStringValue(desc.isEmpty() ? LSTR(QStringLiteral("BTN_NONE"))
                                                     : QStringLiteral("%1: %2").arg(LSTR(QStringLiteral("BTN_DESCRIPTION")), desc));
    m_detailLabels[2]->setHidden(false);
    m_detailLabels[3]->setStringValue(QStringLiteral("%1 %2 x %3 + %4 %5")
                                          .arg(NumberFormatHelper::formatNumber(shares, 8), LSTR(QStringLiteral("LBL_SHARES")),
                                               NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatNumber(price, 8), currency),
                                               NumberFormatHelper::formatAmountWithCurrency(
                                                   NumberFormatHelper::formatTransactionCellAmount(fee, currency), currency),
                                               LSTR(QStringLiteral("LBL_COMMISSION")).toLower()));
    m_detailLabels[3]->setHidden(false);
    for (int i = 2; i <= 4; ++i)
        m_detailIcons[size_t(i)]->setImage({});
    m_detailLabels[4]->setStringValue(QString());
    m_statusButton->setHidden(true);
    m_imageButton->setHidden(true);
    m_optionButton->setHidden(true);
    m_markNewLabel->setHidden(true);
    m_editButton->setHidden(false);
    m_deleteButton->setHidden(false);
}

void TLTransactionListTableViewCell::strikeThrough(TextField* label, bool on)
{
    QFont f = label->font();
    if (f.strikeOut() == on)
        return;
    f.setStrikeOut(on);
    label->setFont(f);
}

void TLTransactionListTableViewCell::updateLabels()
{
    const bool compact = width() < kListCellFullRowWidth;
    for (TextField* l : {m_amountView, m_runningBalanceView}) {
        QFont f = l->font();
        // Each figure by its own text: 18 pt below 14 characters, else 14; a
        // compact row's amount shares the first line with the description.
        f.setPointSizeF(compact || l->stringValue().size() >= 14 ? 14 : 18);
        l->setFont(f);
    }
    // In a compact row the amount's box is as wide as its text needs, up to
    // its share of the row (past it the amount shrinks, then elides): the
    // description takes the rest of the first line, and the date's line,
    // under the amount, runs to the status flag.
    const double w = compact ? std::max(width(), 160.0) : width();
    double amountWidth = 130;
    if (compact) {
        const double share = std::min(130.0, std::max(70.0, w * 0.32));
        const QString amount = m_amountView->stringValue();
        static TextWidths widths;
        const double needed = amount.isEmpty() ? 0 : std::ceil(widths.of(m_amountView->font(), amount)) + 4;
        amountWidth = std::min(share, needed);
    }
    const double textRight = compact ? w - 42 - amountWidth - 6 : w - 310;
    m_detailLabels[0]->setFrame({84, 5, std::max(0.0, textRight - 84), 20});
    m_detailLabels[1]->setFrame({84, 25, std::max(0.0, (compact ? w - 42 : textRight) - 84), 16});
    placeSummary();
    if (compact) {
        m_amountView->setFrame({w - 42 - amountWidth, 4, amountWidth, 22});
        return;
    }
    // A split shown for one part reads "part" over "of whole": the box holds
    // both lines inside the row's band, the font coming down until they fit.
    double amountHeight = 26;
    const int lines = int(m_amountView->stringValue().count(QLatin1Char('\n'))) + 1;
    if (lines > 1) {
        const double band = double(closedHeight) - 4;
        QFont f = m_amountView->font();
        while (f.pointSizeF() > 9 && lines * QFontMetricsF(f).lineSpacing() > band)
            f.setPointSizeF(f.pointSizeF() - 0.5);
        m_amountView->setFont(f);
        amountHeight = std::min(band, std::ceil(lines * QFontMetricsF(f).lineSpacing()));
    }
    m_amountView->setFrame({w - 42 - amountWidth, m_amountView->y(), amountWidth, amountHeight});
    // Centred in the band that always shows.
    const double band = double(closedHeight);
    for (TextField* l : {m_amountView, m_runningBalanceView}) {
        Rect r = l->frame();
        r.origin.y = std::floor((band - r.height()) / 2);
        l->setFrame(r);
    }
}

void TLTransactionListTableViewCell::doStatus()
{
    // Still pending at the bank: only the bank clears it.
    if (TransactionRowReader(transactionRow()).isHeldAtBank())
        return;
    if (delegate())
        delegate()->transactionViewCellOnStatus(this);
}

void TLTransactionListTableViewCell::doShowImages()
{
    if (delegate())
        delegate()->transactionViewCellOnImages(this);
}

void TLTransactionListTableViewCell::doOptions()
{
    if (delegate())
        delegate()->transactionViewCellOnOptions(this, m_optionButton);
}

void TLTransactionListTableViewCell::doDuplicate()
{
    if (delegate())
        delegate()->transactionViewCellOnDuplicate(this);
}

void TLTransactionListTableViewCell::doEdit()
{
    if (delegate())
        delegate()->transactionViewCellOnEdit(this);
}

void TLTransactionListTableViewCell::doDelete()
{
    if (delegate())
        delegate()->transactionViewCellOnDelete(this, transaction());
}
