#pragma once
// The list model behind the transaction lists. Sorted by date, it keeps its
// transactions in month groups, each with a display name ("This month",
// "Last month", a month name, or a month name with its year), and gives the
// screen one flat list in which each group's name precedes its
// transactions. Sorted by anything else it is the plain base model.
//
// In date mode an addition is a binary search in one month group; the flat
// list is kept and adjusted in place by each addition or removal, so one
// change never rebuilds the whole list. A new search answer given whole
// (replaceObjects) moves only the rows that came, went, or whose placing
// values (date, creation date, refund kind, GID) changed since they were
// placed.
#include "core/manager/TLModelController.h"
#include "platform/foundation/Date.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

class Transaction;

class TLTransactionGroupByMonthModel {
public:
    TLTransactionGroupByMonthModel(qint64 number, QString name) : m_number(number), m_name(std::move(name)) {}

    // The marker the application appends as its warning row (-10000, no name).
    static std::shared_ptr<TLTransactionGroupByMonthModel> null();
    // The group of transactions without a date (-20000, "－").
    static std::shared_ptr<TLTransactionGroupByMonthModel> unknown();

    qint64 number() const { return m_number; }
    const QString& name() const { return m_name; }
    // The group's transactions in display order.
    std::vector<ObjectPtr>& objects() { return m_objects; }
    const std::vector<ObjectPtr>& objects() const { return m_objects; }

private:
    qint64 m_number;
    QString m_name;
    std::vector<ObjectPtr> m_objects;
};

using TLTransactionGroupPtr = std::shared_ptr<TLTransactionGroupByMonthModel>;

class TLTransactionsByMonthModelController : public TLModelController {
public:
    TLTransactionsByMonthModelController();
    ~TLTransactionsByMonthModelController() override;

    using TLModelController::addObjectsFromArray;
    using TLModelController::removeObjectsFromArray;

    bool isAscending() const { return m_isAscending; }
    void setIsAscending(bool ascending);
    bool isSortByDate() const { return m_isSortByDate; }
    void setIsSortByDate(bool sortByDate);

    // year × 12 + month in the user's calendar.
    static qint64 monthKey(const Date& date);
    // The month group for a date: the one held, or a new one (not stored).
    TLTransactionGroupPtr group(const OptionalDate& date) const;
    // A month group's name, today being in the month `today` (both month keys).
    static QString monthName(qint64 key, qint64 today);

    void addObject(const TLModelItem& object) override;
    void removeObject(const TLModelItem& object) override;
    void addObjectsFromArray(const std::vector<TLModelItem>& array) override;
    void removeObjectsFromArray(const std::vector<TLModelItem>& array) override;
    // The answer's rows in place of those held, with one change call, none
    // when the rows and their placing values are those held already; the
    // same rows, groups and order as clear() followed by
    // addObjectsFromArray(objects). A saved row read again as a new object
    // (same stored key, same placing values) takes the held object's place:
    // the change call tells of it, though no row moved. Answers whether a
    // row came, went or moved.
    bool replaceObjects(const std::vector<ObjectPtr>& objects);
    // The same for a list's transactions, read where they lie.
    bool replaceObjects(std::span<const std::shared_ptr<Transaction>> transactions);
    // Rows that follow every held row in display order, as the next part of
    // an answer in that order: each goes at the end of the last group, or
    // opens a group after it, with one change call. The same rows, groups
    // and order as addObjectsFromArray(objects). Answers whether every row
    // went at the end; `appended` then holds what the flat list gained (a
    // new group's name before its first row). A row that belongs further
    // up places it and the rest as addObjectsFromArray does, and the answer
    // is false.
    bool appendObjects(const std::vector<ObjectPtr>& objects, std::vector<TLModelItem>* appended = nullptr);
    // The same for a list's transactions, read where they lie.
    bool appendObjects(std::span<const std::shared_ptr<Transaction>> transactions, std::vector<TLModelItem>* appended = nullptr);
    // Room for this many rows in all, ahead of filling the model in parts.
    void reserveRows(size_t rows);

    // The flat list: in date mode each month's name (a text) followed by its
    // transactions; otherwise the base rows.
    std::shared_ptr<const std::vector<TLModelItem>> transactions();
    // The transactions without group names.
    std::vector<TLModelItem> clearObjects() const;
    // The position in transactions(), or -1.
    qint64 indexOfObject(const TLModelItem& object);
    void clear() override;
    qint64 count() const override;

    QString description() const override { return QStringLiteral("<TLTransactionsByMonthModelController>"); }

private:
    // What decides where a row goes: its month and its place in the month.
    // The dates are the seconds the date order compares.
    // Held for every row: the fields are laid out to take 64 bytes.
    struct Placing {
        // NaN when the row has none.
        double date = std::numeric_limits<double>::quiet_NaN();
        double created = std::numeric_limits<double>::quiet_NaN();
        QString gid;
        // The object whose values these were last found to be, at its value
        // stamp: while the stamp stands, they are.
        mutable const Object* stampedObject = nullptr;
        // The answer being laid over the rows that last met this one, and
        // the last that found it placed by the same values.
        uint32_t seen = 0;
        uint32_t kept = 0;
        mutable uint32_t stamp = 0;
        bool refund = false;
        bool hasDate() const { return !std::isnan(date); }
        OptionalDate optionalDate() const { return hasDate() ? OptionalDate(Date(date)) : std::nullopt; }
        // Whether the transaction is still placed by these values. It is
        // asked of every row of every answer: an object whose values did not
        // move since answers at once; otherwise the values are read where
        // they lie, the GID without a copy of its text.
        bool holdsFor(const Transaction& t) const;
    };
    static_assert(sizeof(Placing) <= 64);
    static std::optional<Placing> placingOf(const Object* object);
    // The date order of the rows placed by a and b, as the date sort
    // compares them ascending: below, at or above zero.
    static int comparePlacings(const Placing& a, const Placing& b);
    // Whether every held group still has the name it would be given now.
    bool groupNamesHold() const;

    // Under m_groupsMonitor.
    // One row added (adding) or removed, by group when sorted by date.
    void changeOne(const TLModelItem& object, bool adding);
    void insertIntoGroup(const ObjectPtr& transaction);
    // The new object of a held row in the old one's place and placing.
    void renewRow(const Object* old, const ObjectPtr& now);
    template <class Ptr>
    bool replaceRows(std::span<const Ptr> objects);
    template <class Ptr>
    bool appendRows(std::span<const Ptr> objects, std::vector<TLModelItem>* appended);
    template <class Ptr>
    void addAll(std::span<const Ptr> objects);
    bool removeFromGroup(const ObjectPtr& transaction);
    std::vector<TLModelItem> buildFlatList() const;
    // Position of a group's header in the flat list.
    size_t headerPosition(qint64 key) const;
    void detachCache();

    mutable std::recursive_mutex m_groupsMonitor;
    std::map<qint64, TLTransactionGroupPtr> m_transactionByGroup;
    // The placing values of each held row when it was placed; a row the
    // model cannot read them of (not a transaction) is not in it.
    std::unordered_map<const Object*, Placing> m_placed;
    // The placed rows in display order with their placing values, made when
    // an answer is laid over them and kept while no row comes, goes or
    // moves: an answer in the same order (a refresh that changed nothing)
    // meets each row's values in turn, without a look-up by object.
    std::vector<std::pair<const Object*, Placing*>> m_order;
    bool m_orderHolds = false;
    uint32_t m_answers = 0;
    qint64 m_st = 0;
    bool m_isChanged = false;
    std::shared_ptr<std::vector<TLModelItem>> m_flatCache;
    bool m_isAscending = false;
    bool m_isSortByDate = false;
};
