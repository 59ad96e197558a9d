#pragma once
// The category tree (TLCategory), the split line naming a category
// (CategoryAssigment), the interface both a stored category and the
// uncategorised stand-in (CategoryFake) offer.
//
// Parent chains can loop when synchronised changes cross; every walk up or
// down the tree stops at the first category it meets again.
#include "core/model/CategoryCodes.h"
#include "core/model/SyncObject.h"

// Named here rather than included: pointers and vectors of pointers need only the name. A source
// file that uses the members of one of these types must include its header itself.
class User;
class Transaction;
class ScheduledTransactionHandler;
class Budget;
class StringHistoryItem;
class TLCategory;
class CategoryAssigment;

class CategoryInterface {
public:
    // Lets an object be destroyed through a pointer to this interface, which would otherwise be
    // undefined behaviour.
    virtual ~CategoryInterface() = default;
    virtual QString GID() const = 0;
    virtual QString name() const = 0;
    virtual QString imageFileName() const = 0;
    virtual qint64 displayOrder() const = 0;
    virtual qint64 type() const = 0;
    virtual QString fullName() const = 0;
    virtual int parentsCount() const = 0;
    virtual std::vector<std::shared_ptr<TLCategory>> parentsArray() const = 0;
    virtual std::vector<std::shared_ptr<TLCategory>> allChildCategories() const = 0;
    virtual std::shared_ptr<TLCategory> topParent() const = 0;
    virtual bool subcategoryOf(const std::shared_ptr<TLCategory>& category) const = 0;
    virtual bool isLinkedWithImportCategory(const QString& name) const = 0;
    virtual qint64 assigmentsCountIncludingChilds() const = 0;
};

// The place in the tree is held twice, as parentCategory on the child and childCategories on the
// parent, and DataAccessor::createCategoryWithName fills both. GID() is asked for by the interface
// and already answered by SyncObject, so the class forwards it explicitly.
class TLCategory : public SyncObject, public CategoryInterface {
public:
    TL_ENTITY(TLCategory, "Category")
    TL_STRING(name, setName)
    TL_INTEGER(displayOrder, setDisplayOrder)
    TL_INTEGER(type, setType)
    TL_STRINGLIST(importLinkIDArray, setImportLinkIDArray)
    TL_TO_ONE(User, user, setUser)
    TL_TO_ONE(TLCategory, parentCategory, setParentCategory)
    TL_TO_MANY(TLCategory, childCategories, ChildCategories)
    TL_TO_MANY(CategoryAssigment, categoryAssigments, CategoryAssigments)
    TL_TO_MANY(SyncObject, connectedPaymentPlansForInterestCategory, ConnectedPaymentPlansForInterestCategory)
    TL_TO_MANY(SyncObject, connectedPaymentPlansForPrincipalCategory, ConnectedPaymentPlansForPrincipalCategory)

    QString GID() const override { return SyncObject::GID(); }
    // The stored icon name without ".png", ".jpg" and "@2x".
    QString imageFileName() const override;
    void setImageFileName(const QString& v);
    QString storedImageFileName() const;

    // The number that tells this kind of synchronised object from others; CreditCard, for one,
    // answers 12.
    int syncObjectType() const override { return 7; }
    QString objectDataXML() const override;

    int parentsCount() const override;
    std::vector<std::shared_ptr<TLCategory>> parentsArray() const override;
    std::vector<std::shared_ptr<TLCategory>> allChildCategories() const override;
    std::vector<std::shared_ptr<TLCategory>> subcategriesSortedByName() const;
    std::vector<std::shared_ptr<TLCategory>> subcategriesSortedByDisplayOrder() const;
    void normalizeChildDisplayOrder();
    bool subcategoryOf(const std::shared_ptr<TLCategory>& category) const override;
    std::vector<std::shared_ptr<TLCategory>> commonParentsWithCategory(const std::shared_ptr<TLCategory>& category) const;
    QString fullName() const override;
    std::shared_ptr<TLCategory> topParent() const override;
    std::shared_ptr<TLCategory> childCategoryWithName(const QString& name, bool recursive) const;
    qint64 assigmentsCountIncludingChilds() const override;
    std::vector<std::shared_ptr<Budget>> budgetsArray() const;
    // Typed as SyncObject, so a caller needs a cast to reach anything a more specific class adds.
    std::vector<std::shared_ptr<SyncObject>> transactionsArray() const;

    bool isLinkedWithImportCategory(const QString& name) const override;
    void addImportLinkID(const QString& linkID);
    // Online links: the provider tag is "_SE_" or "_YI_" by the provider's
    // GID prefix ("saltedge" / "yodlee"); another prefix gives no tag.
    static QString onlineLinkTag(const QString& serviceGIDPrefix);
    bool isLinkedWithOnlineCategory(const QString& identifier, const QString& serviceGIDPrefix) const;
    void addOnlineLinkID(const QString& identifier, const QString& serviceGIDPrefix);
    void addOnlineLinkIDsFromArray(const QStringList& identifiers, const QString& serviceGIDPrefix);
    QStringList getOnlineLinkIDs() const;
    void removeOnlineLinkID(const QString& identifier);
    void removeAllOnlineLinkIDs();
    // Adds the online-banking links of another category that this one lacks;
    // answers whether any was added.
    bool takeOnlineLinkIDsOf(const TLCategory& other);

    // The list is taken by value, so a caller that passes its own vector keeps its order and must
    // use the returned one.
    static std::vector<std::shared_ptr<TLCategory>> sortCategories(std::vector<std::shared_ptr<TLCategory>> categories,
                                                                   const QString& attributeName, bool ascending);
    static std::vector<std::shared_ptr<TLCategory>> sortCategoriesByName(const std::vector<std::shared_ptr<TLCategory>>& categories);
    // DataAccessor::getTopCategories uses this order for the top level of the tree.
    static std::vector<std::shared_ptr<TLCategory>> sortCategoriesByDisplayOrder(const std::vector<std::shared_ptr<TLCategory>>& categories);
    // The list is const but the categories it points to are not: a changed display order is seen
    // by everyone who shares those objects.
    static void normalizeDisplayOrder(const std::vector<std::shared_ptr<TLCategory>>& categories);
    static std::shared_ptr<TLCategory> findLoopParentForCategory(const std::shared_ptr<TLCategory>& category);
};

// One line of a split: a category and its share of the amount.
class CategoryAssigment : public ManagedObject {
public:
    // The owner relations stand side by side and start out unset: DataAccessor creates a line with
    // only its category and number, and the caller links the owner. Code that comes to a line from
    // its category must therefore expect a null transaction().
    TL_ENTITY(CategoryAssigment, "CategoryAssigment")
    TL_INTEGER(assigmentNumber, setAssigmentNumber)
    TL_TO_ONE(TLCategory, category, setCategory)
    TL_TO_ONE(Transaction, transaction, setTransaction)
    TL_TO_ONE(ScheduledTransactionHandler, scheduledTransacition, setScheduledTransacition)
    TL_TO_ONE(Budget, budget, setBudget)
    TL_TO_ONE(StringHistoryItem, stringHistoryItem, setStringHistoryItem)

    // The amount through the sign rule of the owning transaction's kind.
    double amount() const;
    void setAmount(double v);
    double storedAmount() const;
    // amount() returns a plain double, which has no room for "none", so whether there is an amount
    // is a question of its own.
    bool hasAmount() const;
    void log() const;
};

// The unsaved stand-in for the uncategorised entry of lists and reports.
class CategoryFake : public Object, public CategoryInterface {
public:
    static std::shared_ptr<CategoryFake> noneCategory();
    static QString entityName() { return {}; }

    QString GID() const override { return QString(QLatin1String("")); }
    void setGID(const QString& v) { m_gid = v; }
    QString name() const override { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString imageFileName() const override { return QStringLiteral("tl2_category_icon_179"); }
    void setImageFileName(const QString& v) { m_imageFileName = v; }
    qint64 displayOrder() const override { return m_displayOrder; }
    void setDisplayOrder(qint64 v) { m_displayOrder = v; }
    qint64 type() const override { return m_type; }
    void setType(qint64 v) { m_type = v; }
    QStringList importLinkIDArray() const { return m_importLinkIDArray; }
    void setImportLinkIDArray(const QStringList& v) { m_importLinkIDArray = v; }
    std::shared_ptr<User> user() const { return m_user; }
    void setUser(const std::shared_ptr<User>& u) { m_user = u; }

    // With no parents to put in front, the full name is the name itself.
    QString fullName() const override { return m_name; }
    int parentsCount() const override { return 0; }
    // Empty lists let a caller loop over parents or children without first asking which kind of
    // category it holds.
    std::vector<std::shared_ptr<TLCategory>> parentsArray() const override { return {}; }
    std::vector<std::shared_ptr<TLCategory>> allChildCategories() const override { return {}; }
    // Not part of the interface, so it is reachable only through a CategoryFake, just as
    // TLCategory has its own parentCategory().
    std::shared_ptr<TLCategory> parentCategory() const { return nullptr; }
    // Null even though the object itself exists, so callers of topParent() through the interface
    // must check the result.
    std::shared_ptr<TLCategory> topParent() const override { return nullptr; }
    bool subcategoryOf(const std::shared_ptr<TLCategory>&) const override { return false; }
    bool isLinkedWithImportCategory(const QString&) const override { return false; }
    bool isLinkedWithOnlineCategory(const QString&, const QString&) const { return false; }
    qint64 assigmentsCountIncludingChilds() const override { return 0; }
    std::optional<QString> objectDataXML() const { return std::nullopt; }
    // This and the empty methods below carry the names of TLCategory's changing methods, so the
    // same call can be written for either type; here it changes nothing.
    void normalizeChildDisplayOrder() {}
    void addImportLinkID(const QString&) {}
    void addOnlineLinkID(const QString&, const QString&) {}
    void addOnlineLinkIDsFromArray(const QStringList&, const QString&) {}
    void removeOnlineLinkID(const QString&) {}
    void removeAllOnlineLinkIDs() {}

private:
    QString m_gid;
    QString m_name;
    QString m_imageFileName;
    qint64 m_displayOrder = 0;
    // Zero is none of the CategoryType codes (1, 2 and 65535), so the creator has to set the type;
    // createCategoryWithName passes on the one it was given.
    qint64 m_type = 0;
    QStringList m_importLinkIDArray;
    std::shared_ptr<User> m_user;
};

using TLCategoryPtr = std::shared_ptr<TLCategory>;
