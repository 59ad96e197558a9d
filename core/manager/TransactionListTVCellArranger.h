#pragma once
// The texts and icons of one transaction-list row: the date (with the time
// when the user's forms use it) and the detail lines under the amount —
// description, payee, tags, categories, memo and cheque number — in the
// order of the user's custom-form options. The form options are read when
// the arranger is made. TransactionsTilesViewCellArranger does the same for
// a scheduled transaction shown as a tile, dated by its next due instance.
#include "platform/foundation/Object.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class CustomFormsOption;
class ScheduledTransactionHandler;

class TransactionListTVCellArranger : public Object {
public:
    TransactionListTVCellArranger();
    ~TransactionListTVCellArranger() override;

    // A Transaction, a report row or a ScheduledTransactionHandler.
    const ObjectPtr& transaction() const { return m_transaction; }
    void setTransaction(const ObjectPtr& transaction) { m_transaction = transaction; }

    virtual QString getDateField() const;
    // The detail texts and, at the same positions, their icons.
    struct LabelsAndImages {
        QStringList labels;
        std::vector<QImage> images;
    };
    LabelsAndImages getLabelsAndImagesForAllOptions() const;
    std::optional<QString> getTextForOption(const QString& optionName) const;
    // The payee and the categories, " · " between them, whatever the
    // form options say: the line a closed row shows after its date. Empty
    // when the row has neither.
    QString payeeAndCategoriesText() const;
    // The icon's image name of an option that gives a detail line; empty otherwise.
    static QString imageNameForOption(const QString& optionName);
    // The image names of every option that has an icon.
    static QStringList optionImageNames();
    QImage getImageForOption(const QString& optionName) const;

    QString description() const override { return QStringLiteral("<TransactionListTVCellArranger>"); }

protected:
    std::shared_ptr<AppSettings> m_appSettings;
    std::vector<std::shared_ptr<CustomFormsOption>> m_customFormOptions;

private:
    // A transfer, budget transfer, reconcile or scheduled transfer row shows
    // its details whatever the options say.
    bool showsAllDetails() const;

    ObjectPtr m_transaction;
};

class TransactionsTilesViewCellArranger : public TransactionListTVCellArranger {
public:
    const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransaction() const { return m_scheduledTransaction; }
    void setScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s) { m_scheduledTransaction = s; }

    // The date text of the next instance waiting to be executed.
    QString getDateField() const override;

    QString description() const override { return QStringLiteral("<TransactionsTilesViewCellArranger>"); }

private:
    std::shared_ptr<ScheduledTransactionHandler> m_scheduledTransaction;
};
