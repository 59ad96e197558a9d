#include "core/reports/ReportRowTable.h"

#include <algorithm>
#include <cmath>
#include <string_view>

bool ReportRowDetailsList::keep(ReportRowText& text, const char* bytes, size_t size)
{
    if (!bytes) {
        text = {};
        return true;
    }
    if (texts.size() + size >= ReportRowText::kMissing)
        return false;
    text.start = uint32_t(texts.size());
    text.size = uint32_t(size);
    texts.append(bytes, size);
    return true;
}

uint32_t ReportRowDetailsList::keepCurrency(const char* bytes, size_t size)
{
    if (!bytes)
        return UINT32_MAX;
    // A book names few currencies: the last one found is tried first.
    const std::string_view code(bytes, size);
    for (size_t i = m_currencyBytes.size(); i-- > 0;)
        if (m_currencyBytes[i] == code)
            return uint32_t(i);
    m_currencyBytes.emplace_back(code);
    currencies.push_back(QString::fromUtf8(bytes, qsizetype(size)));
    return uint32_t(currencies.size() - 1);
}

QString ReportRowDetailsList::text(const ReportRowText& t) const
{
    if (t.size == ReportRowText::kMissing)
        return QString();
    // Never a null pointer: an empty stored text stays an empty string.
    return QString::fromUtf8(texts.data() + t.start, qsizetype(t.size));
}

QString ReportRowDetailsList::currency(const ReportRowDetails& d) const
{
    return d.originalCurrency < currencies.size() ? currencies[d.originalCurrency] : QString();
}

std::string_view ReportRowDetailsList::bytesOf(const ReportRowText& t) const
{
    return t.size == ReportRowText::kMissing ? std::string_view() : std::string_view(texts.data() + t.start, t.size);
}

int ReportRowDetailsList::compareTexts(std::string_view a, std::string_view b)
{
    // ASCII bytes sort as their UTF-16 code units do; other texts are
    // compared as the strings they make (a missing text as an empty one).
    auto ascii = [](std::string_view v) { return std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }); };
    if (ascii(a) && ascii(b))
        return a.compare(b);
    return QString::fromUtf8(a.data(), qsizetype(a.size())).compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseSensitive);
}

TransactionDTOPtr ReportRowTable::makeDTO(uint32_t index, const Lines& choice) const
{
    const Row& row = rows[index];
    const ReportRowDetails& d = (*details)[index];
    auto dto = std::make_shared<TransactionDTO>();
    dto->GID = details->text(d.GID);
    dto->objectCreationDate = row.created();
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
    dto->desc = details->text(d.desc);
    dto->notes = details->text(d.notes);
    if (row.payee != kNone)
        dto->payeeName = payees[row.payee];
    dto->fee = d.fee;
    dto->date = row.date();
    dto->status = row.status;
    dto->flags = d.flags;
    dto->setType(row.type);
    dto->checkbookNumber = details->text(d.checkbookNumber);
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
    setTransferAndOriginal(*dto, *details, d, row.otherAccount != kNone ? &accounts[row.otherAccount].name : nullptr, row.kind == ReportRowKind::Withdraw,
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

void ReportRowTable::setTransferAndOriginal(TransactionDTO& dto, const ReportRowDetailsList& list, const ReportRowDetails& d,
                                            const QString* transferAccountName, bool withdraw, double amount)
{
    dto.transferAccountName.clear();
    dto.markedAsNewSinceDate = d.markedAsNewSince();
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
    dto.originalCurrency = list.currency(d);
    dto.originalExchangeRate = d.originalExchangeRate;
}
