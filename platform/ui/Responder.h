#pragma once
// The responder chain: objects that answer named actions (menu commands,
// button actions) and key presses, each passing what it does not handle to
// its next responder. Actions are named ("tapCreateAccount:") so that a
// control can send one without a target and the chain finds the receiver.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class QKeyEvent;

namespace platform::ui {

class Responder;

// A weak handle on a responder: it answers null once the responder is gone.
class WeakResponder {
public:
    WeakResponder() = default;
    WeakResponder(Responder* r);  // NOLINT: implicit on purpose
    Responder* get() const { return alive_.expired() ? nullptr : ptr_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    Responder* ptr_ = nullptr;
    std::weak_ptr<bool> alive_;
};

class Responder {
public:
    using Action = std::function<void(Responder* sender)>;

    Responder() : alive_(std::make_shared<bool>(true)) {}
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder() = default;

    // The next object in the chain; the default is the explicitly set one.
    virtual Responder* nextResponder() const { return next_.get(); }
    void setNextResponder(Responder* r) { next_ = r; }
    bool nextResponderIs(const Responder* r) const { return next_.get() == r; }

    // Registers the handler of a named action on this responder.
    void registerAction(const QString& name, Action handler) { actions_.insert(name, std::move(handler)); }
    void unregisterAction(const QString& name) { actions_.remove(name); }
    virtual bool respondsToAction(const QString& name) const { return actions_.contains(name); }
    // Performs the action when this responder has it; answers whether it did.
    virtual bool tryToPerform(const QString& name, Responder* sender);
    // Whether a menu item or control for the action should be enabled; the default is YES.
    virtual bool validateAction(const QString&) const { return true; }

    // Key handling: answers YES when handled; the default handles nothing.
    // Views hand unhandled keys to their superview (and a view's controller
    // in between); the window then tries key equivalents and its controller.
    virtual bool keyDown(QKeyEvent*) { return false; }

    // Walks this responder and its successors for one that performs the action.
    Responder* targetForAction(const QString& name);

private:
    friend class WeakResponder;
    std::shared_ptr<bool> alive_;
    WeakResponder next_;
    QHash<QString, Action> actions_;
};

inline WeakResponder::WeakResponder(Responder* r) : ptr_(r), alive_(r ? std::weak_ptr<bool>(r->alive_) : std::weak_ptr<bool>()) {}

} // namespace platform::ui
