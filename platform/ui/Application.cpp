/*
 * Runs nested modal sessions, routes named actions to a responder, shows keys and clicks to a
 * window before its widgets get them, and ends the process. Each modal run keeps a Session in its
 * own stack frame and lists it in sessions_, where the stop calls, a window's destruction and
 * terminate() find it and end its loop. The event filter opens an ActionDispatch around a window's
 * handling, so that widgets released meanwhile outlive the frames still using them. Exceptions
 * that reach GuiApplication::notify are logged, and the loops are left with status 1.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QEventLoop>
#include <QFont>
#include <QStringList>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <exception>

namespace platform::ui {

namespace {

// ActionDispatch scopes now open; a plain int without locking, so they belong on one thread.
int gDispatchDepth = 0;

// QPointer turns null when a parent deletes the object first, so the flush skips it instead of
// deleting it twice.
std::vector<QPointer<QObject>>& releasedDuringDispatch()
{
    static std::vector<QPointer<QObject>> objects;
    return objects;
}

} // namespace

ActionDispatch::ActionDispatch()
{
    ++gDispatchDepth;
}

ActionDispatch::~ActionDispatch()
{
    // Only the outermost scope flushes: when one action sets off another, the depth goes 1, 2, 1,
    // 0 and the objects wait for the 0.
    if (--gDispatchDepth > 0)
        return;
    // The frames that delivered the event are still on the stack: what was
    // released goes when their loop takes over again.
    auto objects = std::move(releasedDuringDispatch());
    // A moved-from vector has unspecified contents; clearing makes it surely empty for the next
    // dispatch.
    releasedDuringDispatch().clear();
    for (const QPointer<QObject>& o : objects)
        if (o)
            o->deleteLater();
}

bool ActionDispatch::isRunning()
{
    return gDispatchDepth > 0;
}

// Outside a dispatch the widget is gone on return; inside one it is only hidden and still valid
// until after the outermost scope ends.
void ActionDispatch::release(QWidget* widget)
{
    if (!widget)
        return;
    if (gDispatchDepth == 0) {
        delete widget;
        return;
    }
    widget->hide();
    releasedDuringDispatch().emplace_back(widget);
}

// Unlike release(), never deletes before returning, even outside a dispatch.
void ActionDispatch::releaseLater(QObject* object)
{
    if (!object)
        return;
    if (gDispatchDepth == 0)
        object->deleteLater();
    else
        releasedDuringDispatch().emplace_back(object);
}

Application* Application::shared()
{
    static Application* app = new Application();  // lives for the process
    return app;
}

Application::Application()
{
    // The filter is installed only here, so the QApplication must exist before the first call of
    // shared().
    if (qApp)
        qApp->installEventFilter(this);
}

int Application::runModalForWindow(Window* window)
{
    if (!window || !window->widget())
        return ModalResponseAbort;
    QEventLoop loop;
    // sessions_ holds only the address of this local. The code stays ModalResponseStop when the
    // loop ends without a stop call, as QCoreApplication::exit can make it do.
    Session s{window, &loop, ModalResponseStop, false};
    sessions_.push_back(&s);
    QWidget* w = window->widget();
    const bool wasVisible = w->isVisible();
    // Qt applies a changed modality only when the window is next shown, so a visible one is hidden
    // first, here and after the loop.
    if (wasVisible)
        w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    window->center();
    window->makeKeyAndOrderFront();
    // Showing the window can run code that stops the session already. An exit() before exec() is
    // lost, and the loop would then wait for a second stop.
    if (!s.stopped)
        loop.exec();
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), &s), sessions_.end());
    // The window may have gone while its session ran (the session then knows it).
    if (QWidget* ww = s.window ? s.window->widget() : nullptr) {
        if (ww->windowModality() == Qt::ApplicationModal) {
            const bool vis = ww->isVisible();
            if (vis)
                ww->hide();
            ww->setWindowModality(Qt::NonModal);
            if (vis)
                ww->show();
        }
    }
    return s.code;
}

void Application::stopModalWithCode(int code)
{
    // Ends the innermost session that has not been stopped yet.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        Session* s = *it;
        // A stopped session stays listed until its loop returns. With B nested in A, two calls in
        // one handler therefore stop B and then A.
        if (s->stopped)
            continue;
        s->stopped = true;
        s->code = code;
        s->loop->exit(0);
        return;
    }
}

// Reaches past sessions nested deeper for other windows; the stopped run still returns only after
// those inner loops have returned.
void Application::stopModalForWindow(Window* window, int code)
{
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        Session* s = *it;
        if (s->window != window || s->stopped)
            continue;
        s->stopped = true;
        s->code = code;
        s->loop->exit(0);
        return;
    }
}

Window* Application::modalWindow() const
{
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        if (!(*it)->stopped)
            return (*it)->window;
    }
    return nullptr;
}

// Must run before the window's memory goes: the pointers held here are raw, and runModalForWindow
// looks at its session's window after the loop.
void Application::windowDestroyed(Window* w)
{
    if (mainWindow_ == w)
        mainWindow_ = nullptr;
    for (Session* s : sessions_) {
        if (s->window == w) {
            s->window = nullptr;
            if (!s->stopped) {
                s->stopped = true;
                s->code = ModalResponseAbort;
                s->loop->exit(0);
            }
        }
    }
}

Window* Application::keyWindow() const
{
    return Window::windowForWidget(QApplication::activeWindow());
}

bool Application::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Asks the chains of the modal window, the sender's window, the key window and the main window in
// turn, then the application; a modal window that finds no target does not end the search.
Responder* Application::targetForAction(const QString& action, Responder* sender)
{
    View* senderView = dynamic_cast<View*>(sender);
    auto chainFrom = [&](Window* w) -> Responder* {
        if (!w)
            return nullptr;
        // The chain starts at the view nearest the focus, else at the sender if it is in this
        // window, else at the window. A button clicked while a text view has the focus thus starts
        // at the text view.
        Responder* start = w;
        if (senderView && senderView->window() == w)
            start = senderView;
        if (QWidget* f = w->firstResponderWidget()) {
            for (QWidget* p = f; p; p = p->parentWidget()) {
                if (auto* v = qobject_cast<View*>(p)) {
                    start = v;
                    break;
                }
            }
        }
        return start->targetForAction(action);
    };
    if (Responder* r = chainFrom(modalWindow()))
        return r;
    if (senderView) {
        if (Responder* r = chainFrom(senderView->window()))
            return r;
    }
    if (Responder* r = chainFrom(keyWindow()))
        return r;
    if (mainWindow_ != keyWindow()) {
        if (Responder* r = chainFrom(mainWindow_))
            return r;
    }
    return respondsToAction(action) ? this : nullptr;
}

bool Application::sendAction(const QString& action, Responder* target, Responder* sender)
{
    if (action.isEmpty())
        return false;
    // A given target is final: if it refuses, no other responder is tried.
    if (target)
        return target->tryToPerform(action, sender);
    Responder* r = targetForAction(action, sender);
    return r ? r->tryToPerform(action, sender) : false;
}

bool Application::respondsToAction(const QString& name) const
{
    if (Responder::respondsToAction(name))
        return true;
    if (delegate_) {
        if (Responder* r = delegate_->delegateResponder())
            return r->respondsToAction(name);
    }
    return false;
}

// Asks in the same order as respondsToAction, own actions before the delegate's, so a target found
// through that answer is the one that performs.
bool Application::tryToPerform(const QString& name, Responder* sender)
{
    if (Responder::tryToPerform(name, sender))
        return true;
    if (delegate_) {
        if (Responder* r = delegate_->delegateResponder())
            return r->tryToPerform(name, sender);
    }
    return false;
}

void Application::terminate()
{
    if (delegate_ && !delegate_->applicationShouldTerminate())
        return;
    if (delegate_)
        delegate_->applicationWillTerminate();
    // QCoreApplication::exit leaves nested loops too, but without this mark their callers would
    // read ModalResponseStop instead of ModalResponseAbort.
    for (Session* s : sessions_) {
        if (!s->stopped) {
            s->stopped = true;
            s->code = ModalResponseAbort;
            s->loop->exit(0);
        }
    }
    if (exitHandler_)
        exitHandler_(0);
    else
        QCoreApplication::exit(0);
}

void Application::exitWithStatus(int status)
{
    if (exitHandler_) {
        exitHandler_(status);
        return;
    }
    // The store's log first, so that no settings flag is on the disk
    // before the commit it records.
    PersistentStore::syncUnsyncedCommits();
    UserDefaults::writeHeldChanges();
    // On Linux _Exit runs no destructors or exit handlers and flushes no stdio buffers, so pending
    // output is written here.
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace {

// Ctrl (with or without Shift) and a letter of a menu item of the window's
// menu bar, performed when the item may be chosen now. The letters of a text
// field's own editing keys (select all, copy, paste, cut, redo, undo) stay
// with the field.
bool performMenuKeyBeforeTextField(Window& win, QKeyEvent* event)
{
    const Qt::KeyboardModifiers m = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (m != Qt::ControlModifier && m != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const int key = event->key();
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return false;
    // Shift makes no difference here: Ctrl+Shift+Z stays with the field as Ctrl+Z does.
    for (int own : {Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_Y, Qt::Key_Z})
        if (key == own)
            return false;
    MenuItem* item = win.mainMenu() ? Window::itemForKey(win.mainMenu(), key, event->modifiers()) : nullptr;
    if (!item)
        return false;
    // The menu is updated before the enabled state is read; a disabled item leaves the key to the
    // field.
    if (Menu* owner = item->menu())
        owner->update();
    if (!item->isEnabled())
        return false;
    item->performAction();
    return true;
}

} // namespace

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::KeyPress && t != QEvent::MouseButtonPress)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    Window* win = Window::windowForWidget(w);
    if (!win)
        return false;
    // A key reaches the focus widget first and its parents after; only the
    // first delivery is shown to the window.
    if (t == QEvent::KeyPress) {
        // Without a focus widget, the window's own widget counts as the first receiver.
        QWidget* focus = win->widget() ? win->widget()->focusWidget() : nullptr;
        if (focus ? focus != w : w != win->widget())
            return false;
    }
    // The window's answer to the event may close it.
    ActionDispatch dispatch;
    try {
        if (win->preprocessEvent(event))
            return true;
        // A text field takes Ctrl+letters for its own line editing (Ctrl+E
        // to the end on X11): a menu's key goes to the menu first, and only
        // the field's own editing keys stay with it.
        if (t == QEvent::KeyPress && w->testAttribute(Qt::WA_InputMethodEnabled))
            return performMenuKeyBeforeTextField(*win, static_cast<QKeyEvent*>(event));
        return false;
    } catch (const std::exception& e) {
        // Here the event counts as handled and the program goes on, unlike in deliverGuarded.
        logMessage("General", LogLevel::Info, "Window event exception: %@", QString::fromUtf8(e.what()));
        return true;
    }
}

// ---------------------------------------------------------------------------

namespace {
QString gLastFailure;
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void useInterfaceFont(const QString& languageCode)
{
    static const struct { const char* language; const char* family; } kCjk[] = {
        {"ja", "Noto Sans CJK JP"}, {"ko", "Noto Sans CJK KR"},
        {"zh-Hans", "Noto Sans CJK SC"}, {"zh-Hant", "Noto Sans CJK TC"},
    };
    QStringList families{QString::fromLatin1(kInterfaceFontFamily)};
    for (const auto& row : kCjk) {
        // The dash keeps the match to whole subtags: "zh-Hant-TW" takes the "zh-Hant" row, while
        // plain "zh" takes none and keeps just the interface font.
        if (languageCode == QLatin1String(row.language) || languageCode.startsWith(QLatin1String(row.language) + QLatin1Char('-')))
            families << QString::fromLatin1(row.family);
    }
    QFont font = QGuiApplication::font();
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

// exit() only asks the loops to end, so the call still returns, with false for the failed
// delivery.
bool deliverGuarded(const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& e) {
        gLastFailure = QString::fromUtf8(e.what());
    } catch (...) {
        gLastFailure = QStringLiteral("unknown exception");
    }
    logMessage("NSLog", LogLevel::Error, "Exception: %@", gLastFailure);
    // The program cannot trust its state any more: leave the loops with a failure status.
    QCoreApplication::exit(1);
    return false;
}

// Each delivery, nested ones included, is guarded by itself, so an exception does not unwind
// through Qt's event loop.
bool GuiApplication::notify(QObject* receiver, QEvent* event)
{
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

// Empty until a delivery fails; a later failure replaces the text.
QString GuiApplication::lastFailure()
{
    return gLastFailure;
}

} // namespace platform::ui
