#pragma once
// A window toolbar of selectable items, each an icon over its label, as the
// preferences window shows its panes: one item is the selected one, clicking
// an item selects it and runs its handler. An item can be disabled with a
// tooltip that says why.
#include "platform/ui/View.h"

#include <QImage>
#include <functional>
#include <vector>

class QToolBar;
class QAction;
class QActionGroup;

namespace platform::ui {

class Toolbar : public View {
    Q_OBJECT
public:
    explicit Toolbar(const QString& identifier, const Rect& frame = {});

    QString identifier() const { return identifier_; }
    // The items' height with icons and labels.
    static double preferredHeight();

    void addItem(const QString& itemIdentifier, const QString& label, const QImage& image, long tag,
                 std::function<void(long tag)> handler);
    void setItemEnabled(const QString& itemIdentifier, bool enabled, const QString& toolTip = {});
    bool isItemEnabled(const QString& itemIdentifier) const;
    QStringList itemIdentifiers() const;
    long tagOfItem(const QString& itemIdentifier) const;
    QString labelOfItem(const QString& itemIdentifier) const;

    QString selectedItemIdentifier() const;
    // Marks the item selected without running its handler; an unknown one clears the mark.
    void setSelectedItemIdentifier(const QString& itemIdentifier);
    // Clicks the item as the user would (only an enabled one).
    bool clickItem(const QString& itemIdentifier);

    QToolBar* qtToolBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Item {
        QString identifier;
        long tag = 0;
        QAction* action = nullptr;
        std::function<void(long)> handler;
    };
    const Item* find(const QString& itemIdentifier) const;

    QString identifier_;
    QToolBar* bar_ = nullptr;
    QActionGroup* group_ = nullptr;
    std::vector<Item> items_;
};

} // namespace platform::ui
