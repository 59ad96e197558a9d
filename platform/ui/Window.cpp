/*
 * Puts top-level windows on Qt: a Window drives one WindowWidget, which passes its Qt events back
 * as layout, key handling, painting and delegate calls. Frames are given with y growing upward and
 * flipped against the primary screen's height on their way to and from Qt. The menu bar and the
 * content view share the widget's area, and widgetResized() divides it, so each change of size or
 * bar has to end there. Closing hides a window without destroying it. Child windows follow their
 * parent's moves, a sheet blocks its parent until endSheet(), and WindowController builds its
 * window on first use.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/LayoutRegistry.h"
#include "platform/ui/Menu.h"

#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace platform::ui {

// ---------------------------------------------------------------------------
// WindowWidget

WindowWidget::WindowWidget(Window* owner) : QWidget(nullptr), owner_(owner)
{
    // Closing must leave the widget alive, because the Window goes on using it and can show it
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window takes the keys when nothing in it has focus (a click on an
    // empty spot), but it is no stop of Tab, which walks its controls only.
    setFocusPolicy(Qt::ClickFocus);
}

bool WindowWidget::event(QEvent* e)
{
    if (owner_ && e->type() == QEvent::WindowActivate) {
        if (auto* d = owner_->delegate())
            d->windowDidBecomeKey(owner_);
    }
    return QWidget::event(e);
}

// The base class goes first, then the owner lays out the menu bar and the content view for the new
// size.
void WindowWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (owner_)
        owner_->widgetResized();
}

void WindowWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (owner_)
        owner_->widgetMoved();
}

// Handles a close asked for from outside. The delegate is asked here because Window::close()
// doesn't ask; performClose() puts the same question for closes that start in code.
void WindowWidget::closeEvent(QCloseEvent* e)
{
    if (!owner_) {
        e->accept();
        return;
    }
    // The close button or the window manager asked: the delegate may refuse.
    if (!owner_->closing_ && owner_->delegate() && !owner_->delegate()->windowShouldClose(owner_)) {
        e->ignore();
        return;
    }
    // Ignored even when the close goes ahead: the owner hides the widget itself in close(), after
    // the delegate has been told and a modal session ended.
    e->ignore();
    owner_->close();
}

void WindowWidget::keyPressEvent(QKeyEvent* e)
{
    // Stays in scope until the handler returns, so it spans any menu action that keyDown()
    // performs.
    ActionDispatch dispatch;
    if (owner_ && owner_->keyDown(e))
        return;
    QWidget::keyPressEvent(e);
}

void WindowWidget::paintEvent(QPaintEvent*)
{
    if (!owner_)
        return;
    QPainter p(this);
    owner_->widgetPaint(p);
}

// Compares the minimised bit before and after, so maximising alone reports nothing. Both delegate
// calls come after Qt has changed the state, the windowWill one included.
void WindowWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (owner_ && e->type() == QEvent::WindowStateChange) {
        auto* d = owner_->delegate();
        auto* sc = static_cast<QWindowStateChangeEvent*>(e);
        const bool was = sc->oldState() & Qt::WindowMinimized;
        const bool is = windowState() & Qt::WindowMinimized;
        if (d && !was && is)
            d->windowWillMiniaturize(owner_);
        if (d && was && !is)
            d->windowDidDeminiaturize(owner_);
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* e)
{
    if (owner_)
        owner_->backgroundMouseDown(fromQtPoint(e->position(), height(), false));
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e)
{
    // A move event names no button of its own, so the set of held buttons tells a drag from a
    // plain hover.
    if (owner_ && (e->buttons() & Qt::LeftButton))
        owner_->backgroundMouseDragged(fromQtPoint(e->position(), height(), false));
}

// ---------------------------------------------------------------------------
// Window

Window::Window(const Rect& contentRect, unsigned style, Kind kind)
    : style_(style), kind_(kind), background_(QColor(236, 236, 236))
{
    // The order matters: the content view needs the widget as its parent, and setFrameOrigin()
    // reads the size back from the widget, so the resize has to come before it.
    widget_ = new WindowWidget(this);
    applyFlags();
    content_ = new View({0, 0, contentRect.size.width, contentRect.size.height});
    content_->setParent(widget_);
    content_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content_->QWidget::setVisible(true);
    widget_->resize(int(contentRect.size.width), int(contentRect.size.height));
    setFrameOrigin(contentRect.origin);
}

// Clears the pointers that the sheet, the parent and the children hold to this window before it
// goes. Leaving the parent comes while widget_ still exists, since removeChildWindow() reparents
// that widget.
Window::~Window()
{
    if (sheetParent_)
        sheetParent_->sheet_ = nullptr;
    if (sheet_)
        sheet_->sheetParent_ = nullptr;
    if (parent_)
        parent_->removeChildWindow(this);
    // Writes parent_ directly: removeChildWindow() would erase from children_ while this loop
    // walks it.
    for (Window* c : children_)
        c->parent_ = nullptr;
    Application::shared()->windowDestroyed(this);
    if (widget_) {
        widget_->detach();
        ActionDispatch::release(widget_.data());
    }
}

// Works from the top-level widget that contains w. The result is null for a null w and for a top
// level that is no WindowWidget, such as a plain Qt dialog.
Window* Window::windowForWidget(QWidget* w)
{
    if (!w)
        return nullptr;
    auto* top = qobject_cast<WindowWidget*>(w->window());
    return top ? top->owner() : nullptr;
}

// Turns style_ and kind_ into Qt flags. The button bits count only together with Titled: Titled
// with Closable gives a title bar and a close button, but no minimise or maximise button.
void Window::applyFlags()
{
    if (!widget_)
        return;
    Qt::WindowFlags f = kind_ == Kind::Panel ? Qt::Dialog : Qt::Window;
    if (!(style_ & Titled))
        f |= Qt::FramelessWindowHint;
    else {
        // CustomizeWindowHint switches off Qt's default set of title bar buttons, so just the ones
        // added below appear.
        f |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (style_ & Closable)
            f |= Qt::WindowCloseButtonHint;
        if (style_ & Miniaturizable)
            f |= Qt::WindowMinimizeButtonHint;
        if (style_ & Resizable)
            f |= Qt::WindowMaximizeButtonHint;
    }
    // setWindowFlags() hides a visible widget and may move it, so visibility and geometry are
    // noted first and put back afterwards.
    const bool vis = widget_->isVisible();
    const QRect g = widget_->geometry();
    widget_->setWindowFlags(f);
    widget_->setGeometry(g);
    if (vis)
        widget_->show();
}

void Window::setStyleMask(unsigned style)
{
    // An unchanged style returns early, which spares a visible window being hidden and shown
    // again.
    if (style == style_)
        return;
    style_ = style;
    applyFlags();
}

// Takes ownership of v and deletes the former content view, so pointers to the old one are dead
// afterwards. Null, or the view already installed, changes nothing.
void Window::setContentView(View* v)
{
    if (!v || v == content_)
        return;
    View* old = content_;
    // The new view is in place before the old one is deleted, so code run by the deletion finds a
    // live content view.
    content_ = v;
    v->setParent(widget_);
    v->frame_ = {0, 0, double(widget_->width()), double(widget_->height())};
    v->setGeometry(0, 0, widget_->width(), widget_->height());
    v->QWidget::setVisible(true);
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->viewDidMoveToWindow();
    if (old) {
        old->setParent(nullptr);
        delete old;
    }
    // The view was given the whole widget above; this takes the menu bar's height off again.
    widgetResized();
}

// The size excludes the menu bar: 400 by 300 with a bar 22 high makes the widget 400 by 322.
void Window::setContentSize(Size s)
{
    if (widget_)
        widget_->resize(int(std::lround(s.width)), int(std::lround(s.height)) + menuBarHeight());
    // Called by hand because Qt holds back the resize event of a hidden widget until it is shown.
    widgetResized();
}

Size Window::contentSize() const
{
    return widget_ ? Size{double(widget_->width()), double(widget_->height() - menuBarHeight())} : Size{};
}

// The reference height for every flip between Qt's coordinates and the window's. It is the primary
// screen's even for a window on another screen, so that frame() and setFrame() undo each other.
double Window::screenHeight()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768.0;
}

Rect Window::frame() const
{
    if (!widget_)
        return {};
    // geometry() leaves out the title bar and borders drawn by the window system, but takes in the
    // menu bar.
    return fromQtRect(QRectF(widget_->geometry()), screenHeight(), false);
}

void Window::setFrame(const Rect& frame, bool display)
{
    if (!widget_)
        return;
    widget_->setGeometry(toQtRect(frame, screenHeight(), false));
    widgetResized();
    if (display)
        widget_->update();
}

void Window::setFrameOrigin(Point p)
{
    Rect f = frame();
    f.origin = p;
    setFrame(f, false);
}

// The area of the window's own screen without task bars and docks, or a fixed 1024 by 768 when
// there is no screen.
Rect Window::screenVisibleFrame() const
{
    QScreen* s = widget_ && widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return {0, 0, 1024, 768};
    return fromQtRect(QRectF(s->availableGeometry()), screenHeight(), false);
}

// With y growing upward, the factor 0.6 leaves more room below than above: a window 500 high in an
// area 1000 high gets 300 below it and 200 above.
void Window::center()
{
    const Rect vis = screenVisibleFrame();
    const Rect f = frame();
    // Slightly above the middle, as desktop windows usually come up.
    setFrameOrigin({vis.x() + (vis.width() - f.width()) * 0.5, vis.y() + (vis.height() - f.height()) * 0.6});
}

void Window::setMinSize(Size s)
{
    // The limit holds for the whole widget, so a menu bar takes its height out of it.
    if (widget_)
        widget_->setMinimumSize(int(s.width), int(s.height));
}

QString Window::title() const
{
    return widget_ ? widget_->windowTitle() : QString();
}

void Window::setTitle(const QString& t)
{
    if (widget_)
        widget_->setWindowTitle(t);
}

void Window::setBackgroundColor(const QColor& c)
{
    background_ = c;
    if (widget_)
        widget_->update();
}

void Window::setOpaque(bool o)
{
    opaque_ = o;
    if (widget_)
        widget_->setAttribute(Qt::WA_TranslucentBackground, !o);
}

double Window::alphaValue() const
{
    return widget_ ? widget_->windowOpacity() : 1.0;
}

void Window::setAlphaValue(double a)
{
    if (widget_)
        widget_->setWindowOpacity(std::clamp(a, 0.0, 1.0));
}

void Window::setIgnoresMouseEvents(bool v)
{
    if (widget_)
        widget_->setAttribute(Qt::WA_TransparentForMouseEvents, v);
}

void Window::makeKeyAndOrderFront()
{
    // Shown while minimised, a window would stay an icon.
    if (isMiniaturized())
        deminiaturize();
    orderFront();
    if (widget_ && canBecomeKeyWindow()) {
        widget_->activateWindow();
        // The initial responder gets the focus just once; later calls leave it where the user last
        // had it. A window that can't become key doesn't use up this first time.
        if (!everShown_) {
            everShown_ = true;
            if (initialFirstResponder_)
                makeFirstResponder(initialFirstResponder_);
        }
    }
}

void Window::orderFront()
{
    if (!widget_)
        return;
    widget_->show();
    widget_->raise();
    // Children are raised after their parent and so end up above it. Hidden ones stay hidden.
    for (Window* c : children_) {
        if (c->isVisible())
            c->orderFront();
    }
}

void Window::orderOut()
{
    if (widget_)
        widget_->hide();
}

bool Window::isVisible() const
{
    return widget_ && widget_->isVisible();
}

bool Window::isKeyWindow() const
{
    return widget_ && widget_->isActiveWindow();
}

bool Window::isMiniaturized() const
{
    return widget_ && (widget_->windowState() & Qt::WindowMinimized);
}

void Window::miniaturize()
{
    // Adds the one bit to the current state, so a maximised window is still maximised when it
    // comes back.
    if (widget_)
        widget_->setWindowState(widget_->windowState() | Qt::WindowMinimized);
}

void Window::deminiaturize()
{
    if (widget_)
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
}

void Window::performClose()
{
    if (delegate_ && !delegate_->windowShouldClose(this))
        return;
    close();
}

// Closes without asking the delegate whether it may. closing_ stops a second close() made from
// windowWillClose() or from the steps below it.
void Window::close()
{
    if (closing_)
        return;
    closing_ = true;
    if (delegate_)
        delegate_->windowWillClose(this);
    if (Application::shared()->modalWindow() == this)
        Application::shared()->abortModal();
    // Walks a copy, so children_ may change while the children are being hidden.
    for (Window* c : std::vector<Window*>(children_))
        c->orderOut();
    orderOut();
    closing_ = false;
    // Comes last, with the window hidden and closing_ cleared, and no member is used after it.
    emit didClose();
}

void Window::addChildWindow(Window* child)
{
    if (!child || child == this)
        return;
    // Leaving the old parent first also covers a child added twice to the same window: it is
    // removed and appended again, never listed twice.
    if (child->parent_)
        child->parent_->removeChildWindow(child);
    child->parent_ = this;
    children_.push_back(child);
    // widgetMoved() shifts children by the distance from lastPos_, so the count starts at the
    // parent's present place.
    lastPos_ = widget_ ? widget_->pos() : QPoint();
    if (child->widget_ && widget_) {
        // A transient child window: the window system keeps it above its parent.
        const QRect g = child->widget_->geometry();
        const bool vis = child->widget_->isVisible();
        const Qt::WindowFlags f = child->widget_->windowFlags();
        child->widget_->setParent(widget_, f | Qt::Tool);
        child->widget_->setGeometry(g);
        if (vis)
            child->widget_->show();
    }
}

void Window::removeChildWindow(Window* child)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return;
    children_.erase(it);
    child->parent_ = nullptr;
    if (child->widget_) {
        // Noted before the reparenting, which hides the widget; applyFlags() would then find it
        // hidden and not show it again.
        const QRect g = child->widget_->geometry();
        const bool vis = child->widget_->isVisible();
        child->widget_->setParent(nullptr, child->widget_->windowFlags() & ~Qt::Tool);
        // Clearing the Tool bits also clears the plain window bit they contain, so the flags are
        // built anew from the style.
        child->applyFlags();
        child->widget_->setGeometry(g);
        if (vis)
            child->widget_->show();
    }
}

std::vector<Window*> Window::childWindows() const
{
    return children_;
}

// Null drops the focus. A view of another window is refused with false, and a view with a focus
// proxy passes the focus to that proxy.
bool Window::makeFirstResponder(View* v)
{
    if (!v) {
        if (QWidget* f = firstResponderWidget())
            f->clearFocus();
        return true;
    }
    if (v->window() != this)
        return false;
    QWidget* target = v->focusProxy() ? v->focusProxy() : v;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* Window::firstResponderWidget() const
{
    if (!widget_)
        return nullptr;
    // This is the widget that has the focus or would get it on activation, so the answer also
    // holds while the window is inactive.
    QWidget* f = widget_->focusWidget();
    return f;
}

// Offers the key to the content view's key equivalents, then to the main menu, then to the
// responder chain. A key whose menu item is disabled goes on to the chain.
bool Window::keyDown(QKeyEvent* event)
{
    if (content_ && content_->performKeyEquivalent(event))
        return true;
    if (mainMenu_) {
        if (MenuItem* item = itemForKey(mainMenu_, event->key(), event->modifiers())) {
            // Ctrl+key of a menu item: only when the item may be chosen now.
            if (Menu* owner = item->menu())
                owner->update();
            if (item->isEnabled()) {
                item->performAction();
                return true;
            }
        }
    }
    if (Responder* n = nextResponder())
        return n->keyDown(event);
    return false;
}

bool Window::preprocessEvent(QEvent*)
{
    return false;
}

// A responder set explicitly wins, then the controller, and the application ends the chain.
Responder* Window::nextResponder() const
{
    if (Responder* r = Responder::nextResponder())
        return r;
    if (controller_)
        return controller_;
    return Application::shared();
}

void Window::beginSheet(Window* sheet, std::function<void(int)> handler)
{
    // One sheet at a time: while one is up, a further call does nothing and its handler is never
    // called.
    if (!sheet || sheet_ || !widget_ || !sheet->widget_)
        return;
    sheet_ = sheet;
    sheet->sheetParent_ = this;
    sheet->sheetHandler_ = std::move(handler);
    QWidget* sw = sheet->widget_;
    const QSize size = sw->size();
    sw->setParent(widget_, Qt::Sheet | Qt::FramelessWindowHint);
    // Qt applies a modality only when the widget is next shown, so this comes after setParent()
    // has hidden it and before show(). Only the parent window is blocked.
    sw->setWindowModality(Qt::WindowModal);
    sw->resize(size);
    // Under the parent's title, centred horizontally, as sheets come down.
    const QRect pg = widget_->geometry();
    // For a parent at x 100 and 800 wide, a sheet 400 wide lands at x 300.
    sw->move(pg.x() + (pg.width() - size.width()) / 2, pg.y());
    sheet->widgetResized();
    sw->show();
    sw->raise();
    sw->activateWindow();
}

void Window::endSheet(Window* sheet, int returnCode)
{
    if (!sheet || sheet != sheet_)
        return;
    // Both links are cleared and the handler is moved out before it is called, so the handler may
    // itself begin another sheet on this window.
    sheet_ = nullptr;
    sheet->sheetParent_ = nullptr;
    auto handler = std::move(sheet->sheetHandler_);
    sheet->sheetHandler_ = nullptr;
    if (sheet->widget_) {
        sheet->widget_->hide();
        sheet->widget_->setWindowModality(Qt::NonModal);
        const QSize size = sheet->widget_->size();
        sheet->widget_->setParent(nullptr);
        // The sheet gets back the flags of its own style, and the size is restored after them,
        // ready for use as an ordinary window.
        sheet->applyFlags();
        sheet->widget_->resize(size);
    }
    if (handler)
        handler(returnCode);
}

// Searches depth first and returns the first match. A lower-case "s" means Ctrl+S, a capital "S"
// Ctrl+Shift+S. The modifiers must match exactly, so Ctrl+Alt+S finds neither, and a hidden
// submenu hides the keys of its items too.
MenuItem* Window::itemForKey(Menu* menu, int qtKey, Qt::KeyboardModifiers mods)
{
    if (!menu)
        return nullptr;
    // Drops the other modifier bits, such as the one Qt sets for number pad keys, which would
    // spoil the exact comparison.
    const Qt::KeyboardModifiers relevant = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    for (MenuItem* i : menu->itemArray()) {
        if (i->isHidden() || i->isSeparatorItem())
            continue;
        if (Menu* sub = i->submenu()) {
            if (MenuItem* found = itemForKey(sub, qtKey, mods))
                return found;
            continue;
        }
        if (i->keyEquivalent().isEmpty())
            continue;
        const QChar c = i->keyEquivalent().at(0);
        const Qt::KeyboardModifiers want = Qt::ControlModifier | (c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        if (relevant == want && QKeySequence(QString(c.toUpper()))[0].key() == qtKey)
            return i;
    }
    return nullptr;
}

// Builds the Qt menu once from the Menu. Each action carries its item as a bare pointer, which is
// used only after indexOfItem() has found it in the living Menu, because items can go while the Qt
// menu stays.
static void fillQMenu(QMenu* qm, Menu* menu)
{
    for (MenuItem* item : menu->itemArray()) {
        if (item->isSeparatorItem()) {
            // A separator gets no item pointer, so the refresh on opening passes it over and its
            // visibility stays as built.
            qm->addSeparator()->setVisible(!item->isHidden());
            continue;
        }
        if (Menu* sub = item->submenu()) {
            QMenu* child = qm->addMenu(item->title());
            // Hidden items stay in place; each opening of the menu shows or hides them again.
            child->menuAction()->setData(QVariant::fromValue(static_cast<void*>(item)));
            child->menuAction()->setVisible(!item->isHidden());
            fillQMenu(child, sub);
            QPointer<Menu> weak(sub);
            QObject::connect(child, &QMenu::aboutToShow, child, [child, weak] {
                if (weak)
                    weak->update();
                (void)child;
            });
            continue;
        }
        QAction* a = qm->addAction(item->title());
        a->setData(QVariant::fromValue(static_cast<void*>(item)));
        a->setVisible(!item->isHidden());
        if (!item->keyEquivalent().isEmpty()) {
            const QChar c = item->keyEquivalent().at(0);
            // The same capital-letter rule as in itemForKey(), so the shortcut shown is the one
            // that works.
            const Qt::KeyboardModifiers m = Qt::ControlModifier | (c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
            a->setShortcut(QKeySequence(QKeyCombination(m, Qt::Key(QKeySequence(QString(c.toUpper()))[0].key()))));
            // Shown in the menu; performed by the window's own key handling.
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        QPointer<Menu> weak(menu);
        QObject::connect(a, &QAction::triggered, qm, [weak, item] {
            if (weak && weak->indexOfItem(item) >= 0 && item->isEnabled())
                item->performAction();
        });
    }
    // Enabled states and check marks are worked out afresh each time the menu opens.
    QPointer<Menu> weak(menu);
    QObject::connect(qm, &QMenu::aboutToShow, qm, [qm, weak] {
        if (!weak)
            return;
        weak->update();
        for (QAction* a : qm->actions()) {
            auto* item = static_cast<MenuItem*>(a->data().value<void*>());
            if (item && weak->indexOfItem(item) >= 0) {
                a->setText(item->title());
                a->setVisible(!item->isHidden());
                if (item->submenu())
                    continue;
                a->setEnabled(item->isEnabled());
                // Checkable only while on, so an item that is off shows no empty check box.
                a->setCheckable(item->state() == MenuItem::OnState);
                a->setChecked(item->state() == MenuItem::OnState);
            }
        }
    });
}

// Taken from the size hint, which is valid before the bar has been laid out. Without a bar it is
// 0.
int Window::menuBarHeight() const
{
    return menuBar_ ? menuBar_->sizeHint().height() : 0;
}

Menu* Window::mainMenu() const
{
    return mainMenu_.data();
}

void Window::setMainMenu(Menu* menu)
{
    mainMenu_ = menu;
    updateMainMenu();
}

// Builds the bar anew. Top-level items that are hidden or have no submenu are left out, and they
// are looked at again only on the next call, unlike items inside a menu.
void Window::updateMainMenu()
{
    if (!widget_)
        return;
    // Measured before the old bar is deleted, because contentSize() subtracts that bar's height.
    const Size keep = contentSize();
    delete menuBar_.data();
    if (mainMenu_) {
        auto* bar = new QMenuBar(widget_);
        for (MenuItem* item : mainMenu_->itemArray()) {
            if (!item->submenu() || item->isHidden())
                continue;
            QMenu* m = bar->addMenu(item->title());
            fillQMenu(m, item->submenu());
        }
        bar->setGeometry(0, 0, widget_->width(), bar->sizeHint().height());
        bar->show();
        menuBar_ = bar;
    }
    // The content keeps its size; the window grows or shrinks by the bar.
    setContentSize(keep);
}

QImage Window::snapshot() const
{
    if (!widget_)
        return {};
    return widget_->grab().toImage();
}

// Lays the content out below the bar: in a widget of 800 by 622 with a bar 22 high, frame_ becomes
// 0, 0, 800, 600 while the Qt geometry starts at y 22.
void Window::widgetResized()
{
    if (!widget_ || !content_)
        return;
    const int top = menuBarHeight();
    if (menuBar_)
        menuBar_->setGeometry(0, 0, widget_->width(), top);
    const Rect old = content_->frame_;
    const Rect nf{0, 0, double(widget_->width()), double(widget_->height() - top)};
    // Set before setGeometry(), which may deliver a resize event at once, so that event already
    // meets the new frame.
    content_->frame_ = nf;
    const QRect g(0, top, widget_->width(), widget_->height() - top);
    if (content_->geometry() != g)
        content_->setGeometry(g);
    if (old.size != nf.size)
        content_->frameDidChange(old);
    // Sent on every call, even when the size is unchanged, as after setFrameOrigin(), so delegates
    // must stand repeats.
    if (delegate_)
        delegate_->windowDidResize(this);
}

void Window::widgetMoved()
{
    if (!widget_)
        return;
    const QPoint now = widget_->pos();
    // Children move by the same distance as the parent: from 100, 100 to 130, 100 shifts each by
    // 30, 0. The sheet is left out.
    const QPoint delta = now - lastPos_;
    lastPos_ = now;
    if (delta.isNull())
        return;
    for (Window* c : children_) {
        if (c->widget_ && c != sheet_)
            c->widget_->move(c->widget_->pos() + delta);
    }
}

void Window::widgetPaint(QPainter& p)
{
    // A window that isn't opaque and has a fully transparent colour paints nothing, so what lies
    // behind shows through.
    if (opaque_ || background_.alpha() > 0)
        p.fillRect(widget_->rect(), background_);
}

// ---------------------------------------------------------------------------
// WindowController

WindowController::WindowController(const QString& layoutName) : nibName_(layoutName) {}

// The window is destroyed after this body, as a member, so its pointers to the controller are
// cleared first.
WindowController::~WindowController()
{
    if (window_) {
        window_->setWindowController(nullptr);
        if (window_->delegate() == this)
            window_->setDelegate(nullptr);
    }
}

// Builds the window on first use, from the registered layout if there is one, otherwise through
// loadWindow(). While loading_ is set, a nested call returns null and doesn't start a second load.
Window* WindowController::window()
{
    if (!window_ && !loading_) {
        loading_ = true;
        windowWillLoad();
        std::unique_ptr<Window> w;
        if (!nibName_.isEmpty() && LayoutRegistry::shared().hasWindowLayout(nibName_))
            w = LayoutRegistry::shared().buildWindow(nibName_, this);
        if (!w)
            w = loadWindow();
        if (w)
            setWindow(std::move(w));
        // Cleared before windowDidLoad(). If no window came out, the next call tries again.
        loading_ = false;
        if (window_)
            windowDidLoad();
    }
    return window_.get();
}

// Takes ownership and destroys the window held before. After a null, the next window() call loads
// afresh.
void WindowController::setWindow(std::unique_ptr<Window> w)
{
    window_ = std::move(w);
    if (window_)
        window_->setWindowController(this);
}

std::unique_ptr<Window> WindowController::loadWindow()
{
    return std::make_unique<Window>();
}

void WindowController::showWindow()
{
    if (Window* w = window())
        w->makeKeyAndOrderFront();
}

void WindowController::close()
{
    // Uses window_ and not window(), so closing never loads a window just to close it.
    if (window_)
        window_->close();
}

Responder* WindowController::nextResponder() const
{
    if (Responder* r = Responder::nextResponder())
        return r;
    return Application::shared();
}

} // namespace platform::ui
