/*
 * Assembles a popover in a fixed order: the child is made, a container is wrapped around it, the
 * delegate is handed over, the child's view is placed, and the popover then takes ownership of
 * both controllers. The container refers to the child without owning it, so the popover has to
 * keep the child alive.
 */
#pragma once
// Popovers whose content is any controller made on the fly, wrapped in a
// container sized to the child's popover size.
#include "app/toolkit/TLPopoverController.h"

#include <QPointer>
#include <concepts>
#include <memory>

class CustomPopoverContentViewController : public TLViewController {
    Q_OBJECT
public:
    CustomPopoverContentViewController() : TLViewController(QStringLiteral("CustomPopoverContentViewController")) {}
    TLViewController* childController() const { return child_; }

    // A container for the child (a new one of the class, or the one given);
    // the delegate is handed to the child's setDelegate.
    template <typename T, typename D>
    static std::unique_ptr<CustomPopoverContentViewController> createWithChildController(T* child, D* delegate)
    {
        auto container = std::make_unique<CustomPopoverContentViewController>();
        container->child_ = child;
        // The test is made at compile time on the static type T. A child without a setDelegate
        // that accepts this delegate still compiles, and the delegate is then ignored. The
        // delegate is set before placing, so it is already there when the child's view is first
        // asked for.
        if constexpr (requires { child->setDelegate(delegate); })
            child->setDelegate(delegate);
        bool ownFrame = false;
        if constexpr (requires { child->setupPopoverFrame(); }) {
            container->placeChild([child] { child->setupPopoverFrame(); });
            ownFrame = true;
        }
        if (!ownFrame)
            container->placeChild({});
        return container;
    }

    void viewDidLoad() override;

private:
    void placeChild(const std::function<void()>& setupFrame);
    // Becomes null by itself when the child is destroyed.
    QPointer<TLViewController> child_;
};

class CustomPopoverController : public TLPopoverController {
    Q_OBJECT
public:
    CustomPopoverController(std::unique_ptr<CustomPopoverContentViewController> container, std::unique_ptr<TLViewController> child,
                            std::unique_ptr<TLPopoverWindow> window);
    ~CustomPopoverController() override;

    TLViewController* controller() const { return child_.get(); }

    template <typename T, typename D>
    static std::shared_ptr<CustomPopoverController> createPopoverForClass(D* delegate)
    {
        return createPopoverFor(std::make_unique<T>(), delegate);
    }
    template <typename T, typename D>
    static std::shared_ptr<CustomPopoverController> createPopoverFor(std::unique_ptr<T> child, D* delegate)
    {
        // The raw pointer is taken here because the next statement moves the child away.
        auto container = CustomPopoverContentViewController::createWithChildController(child.get(), delegate);
        return std::make_shared<CustomPopoverController>(std::move(container), std::move(child),
                                                         std::make_unique<TLPopoverWindow>(Rect(0, 0, 100, 100)));
    }

protected:
    TLTableViewController* routingList() const override;

private:
    std::unique_ptr<TLViewController> child_;
};
