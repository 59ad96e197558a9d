#include "core/reports/ReportRowTable.h"

#include <algorithm>
#include <cmath>

TransactionDTOPtr ReportRowTable::makeDTO(uint32_t index, const Lines& choice) const
{
    const Row& row = rows[index];
    const ReportRowDetails& d = (*details)[index];
    auto dto = std::make_shared<TransactionDTO>();
    dto->GID = d.GID;
    dto->objectCreationDate = row.created;
    dto->originalTransactionClass = transactionClassOf(row.kind);
    if (row.account != kNone) {
        const Account& a = accounts[row.account];
        dto->accountGID = a.GID;
        dto->accountName = a.name;
        dto->accountCurrencyName = a.currency;
        dto->accountCheckbookRegisterEnabled = a.checkbook;
    }
    dto->accountBalanceBefore = 0.0;
    dto->accountBalanceAfter = 0.0;
    const Line* first = lines.data() + row.firstLine;
    const Line* last = first + row.lineCount;
    // The icons: the one line's category, the kind's own for no line, else
    // the lines by their amount, largest first.
    static const QStringList noneIcon{QString()}, refundIcon{QStringLiteral("tl2_category_icon_183")},
        transferIcon{QStringLiteral("tl2_category_icon_280")}, otherIcon{QStringLiteral("tl2_category_icon_179")};
    QStringList images;
    if (row.lineCount == 1) {
        images = first->category != kNone ? categories[first->category].images : noneIcon;
    } else if (row.lineCount == 0) {
        const bool transfer = row.kind == ReportRowKind::TransferWithdraw || row.kind == ReportRowKind::TransferDeposit;
        images = row.kind == ReportRowKind::Refund ? refundIcon : transfer ? transferIcon : otherIcon;
    } else {
        std::vector<const Line*> byAmount;
        for (const Line* l = first; l != last; ++l)
            byAmount.push_back(l);
        std::stable_sort(byAmount.begin(), byAmount.end(), [](const Line* a, const Line* b) { return std::fabs(a->amount) > std::fabs(b->amount); });
        for (const Line* l : byAmount)
            images << (l->category != kNone ? categories[l->category].image : QString());
    }
    dto->categoriesImageNames = images;
    dto->mainCategoryImageFileName = images.isEmpty() ? QString() : images.first();
    QStringList names;
    for (uint32_t t = row.firstTag; t < row.firstTag + row.tagCount; ++t)
        names << tagNames[tags[t]];
    std::sort(names.begin(), names.end());
    dto->tagsNames = names;
    dto->amount = row.amount;
    dto->desc = d.desc;
    dto->notes = d.notes;
    if (row.payee != kNone)
        dto->payeeName = payees[row.payee];
    dto->fee = d.fee;
    dto->date = row.date;
    dto->status = row.status;
    dto->flags = d.flags;
    dto->setType(row.type);
    dto->checkbookNumber = d.checkbookNumber;
    auto categoryDTO = [this](uint32_t c) {
        auto out = std::make_shared<CategoryDTO>();
        if (c != kNone) {
            const Category& v = categories[c];
            out->managedObjectID = v.id;
            out->name = v.name;
            out->fullName = v.fullName;
        }
        return out;
    };
    static const QString noName;
    auto fullNameOf = [this](uint32_t c) -> const QString& { return c != kNone ? categories[c].fullName : noName; };
    if (choice.mode == Lines::Mode::Chosen) {
        // By their number, without those naming no category.
        std::vector<const Line*> byNumber;
        for (const Line* l = first; l != last; ++l)
            byNumber.push_back(l);
        std::stable_sort(byNumber.begin(), byNumber.end(), [](const Line* a, const Line* b) { return a->number < b->number; });
        for (const Line* l : byNumber)
            if (l->category != kNone && choice.chosen && l->category < choice.chosen->size() && (*choice.chosen)[l->category])
                dto->categoriesArray.push_back(categoryDTO(l->category));
    } else {
        dto->categoriesArray.reserve(choice.mode == Lines::Mode::Named ? 1 : row.lineCount);
        for (const Line* l = first; l != last; ++l) {
            if (choice.mode == Lines::Mode::Named && fullNameOf(l->category) != choice.fullName)
                continue;
            auto c = categoryDTO(l->category);
            c->amount = l->amount;
            dto->categoriesArray.push_back(std::move(c));
        }
    }
    setTransferAndOriginal(*dto, d, row.otherAccount != kNone ? &accounts[row.otherAccount].name : nullptr, row.kind == ReportRowKind::Withdraw,
                           row.amount);
    return dto;
}

TransactionClass ReportRowTable::transactionClassOf(ReportRowKind kind)
{
    switch (kind) {
    case ReportRowKind::Withdraw: return TransactionClass::Withdraw;
    case ReportRowKind::Deposit: return TransactionClass::Deposit;
    case ReportRowKind::Refund: return TransactionClass::Refund;
    case ReportRowKind::TransferWithdraw: return TransactionClass::TransferWithdraw;
    case ReportRowKind::TransferDeposit: return TransactionClass::TransferDeposit;
    case ReportRowKind::Other: break;
    }
    return TransactionClass::Other;
}

void ReportRowTable::setTransferAndOriginal(TransactionDTO& dto, const ReportRowDetails& d, const QString* transferAccountName, bool withdraw,
                                            double amount)
{
    dto.transferAccountName.clear();
    dto.markedAsNewSinceDate = d.markedAsNew;
    if (transferAccountName)
        dto.transferAccountName = *transferAccountName;
    if (!dto.transferAccountName.isNull() && dto.accountName == dto.transferAccountName)
        dto.transferAccountName = QString();
    if (withdraw) {
        const double v = std::fabs(d.storedOriginalAmount);
        dto.originalAmount = amount < 0 ? -v : v;
    } else {
        dto.originalAmount = d.storedOriginalAmount;
    }
    dto.originalCurrency = d.originalCurrency;
    dto.originalExchangeRate = d.originalExchangeRate;
}
