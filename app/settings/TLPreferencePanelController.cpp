/*
 * Runs the preferences window: a toolbar of panes over a scroll view that holds the view of the
 * chosen one. Factories are registered by pane number in a table shared by the whole program, and
 * a pane is built from its factory when it is first shown, then kept for later switches. Opening
 * goes through openPreferencePanel, which settles on a pane number, and activatePane, which swaps
 * the views and stores the number in the user defaults. Registration has to come before the window
 * loads, because the toolbar decides then which items are enabled. The window's frame is kept in
 * the defaults too and put back at loading.
 */
#include "app/settings/TLPreferencePanelController.h"

#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/ReferenceRearrangeSettingsViewController.h"
#include "app/settings/AppSettingsNavigationViewController.h"
#include "app/settings/BackupSettingsViewController.h"
#include "app/settings/CurrenciesSettingsViewController.h"
#include "app/settings/CustomFormsSettingsViewController.h"
#include "app/settings/GeneralSettingsViewController.h"
#include "app/settings/TLBackupManager.h"
#include "app/shell/PreferencesOpener.h"
#include "app/toolkit/BaseViews.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"

#include <QKeyEvent>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

using platform::ui::Rect;
using platform::ui::ScrollView;
using platform::ui::Toolbar;
using platform::ui::Window;

namespace {

// The identifier names the toolbar item, while labelKey is a localisation key that is looked up
// when the toolbar is filled.
struct PaneItem {
    const char* identifier;
    const char* labelKey;
    QChar glyph;
    QColor colour;
};

// Identifiers, labels and pictures of the toolbar, in pane order.
const std::array<PaneItem, kPreferencePaneCount>& paneItems()
{
    // The position in this list is the pane number: it is the tag of the toolbar item, the index
    // into the factories and the value stored in the defaults. Reordering the entries without the
    // PreferencePane values would put labels on the wrong panes.
    static const std::array<PaneItem, kPreferencePaneCount> items{{
        {"CategoriesIdentifier", "SETTINGS_TITLE_CATEGORIES", QChar(0x25A4), QColor(74, 144, 226)},
        {"PayeeIdentifier", "SETTINGS_TITLE_PAYEES", QChar(0x263A), QColor(80, 170, 110)},
        {"TagIdentifier", "LBL_TAGS", QChar('#'), QColor(230, 150, 40)},
        {"CurrenciesIdentifier", "SETTINGS_TITLE_CURRENCIES", QChar(0x00A4), QColor(40, 160, 160)},
        {"GeneralItemIdentifier", "SETTINGS_TITLE_GENERAL", QChar(0x2699), QColor(120, 120, 130)},
        {"BackupItemIdentifier", "SETTINGS_TITLE_BACKUP", QChar(0x21BB), QColor(200, 80, 70)},
        {"CustomFormsItemIdentifier", "SETTINGS_TITLE_CUSTOM_FORMS", QChar(0x2630), QColor(140, 100, 200)},
    }};
    return items;
}

// The toolbar's pictures, drawn at twice their size so they stay sharp.
QImage paneImage(const PaneItem& item)
{
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    p.fillPath(path, item.colour);
    QFont f = p.font();
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text rectangle runs from y 2 to 60 and the tile from 4 to 60, so the glyph is centred at
    // 31 rather than 32, a touch above the middle.
    p.drawText(QRectF(4, 2, 56, 58), Qt::AlignCenter, QString(item.glyph));
    return img;
}

// A static inside a function is made on first use, so panes can be registered at any point of the
// start-up. The table outlives the controller, and resetShared leaves it filled.
std::array<PreferencePaneFactory, kPreferencePaneCount>& factories()
{
    static std::array<PreferencePaneFactory, kPreferencePaneCount> f;
    return f;
}

// Owns the one controller; empty until shared() is called and again after resetShared().
std::unique_ptr<TLPreferencePanelController>& sharedSlot()
{
    static std::unique_ptr<TLPreferencePanelController> c;
    return c;
}

bool validPane(int pane)
{
    return pane >= 0 && pane < kPreferencePaneCount;
}

constexpr double kWindowWidth = 680;
constexpr double kWindowHeight = 520;

} // namespace

// ---------------------------------------------------------------------------

bool TLPreferenceWindow::preprocessEvent(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other modifiers held along with Ctrl don't matter here, so Ctrl+Shift+W closes too,
        // whereas Escape must come without Shift, Ctrl, Alt or Meta.
        const bool ctrlW = key->key() == Qt::Key_W && (key->modifiers() & Qt::ControlModifier);
        const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if ((key->key() == Qt::Key_Escape && plain) || ctrlW) {
            orderOut();
            close();
            return true;
        }
    }
    return Window::preprocessEvent(event);
}

// ---------------------------------------------------------------------------

TLPreferencePanelController::TLPreferencePanelController() : WindowController(QStringLiteral("TLPreferencePanelController")) {}

// The delegate is cleared first, so that the window, as it goes away, can't call back into a
// controller that is being destroyed. The isWindowLoaded test avoids asking for a window that was
// never made.
TLPreferencePanelController::~TLPreferencePanelController()
{
    if (isWindowLoaded())
        window()->setDelegate(nullptr);
    // The panes' views go with the window; the controllers after it.
    current_ = nullptr;
    currentPane_ = nullptr;
}

// The pane number is not checked here, so it must be a valid one. A second registration replaces
// the first, but a pane that was already built stays in use.
void TLPreferencePanelController::registerPane(PreferencePane pane, PreferencePaneFactory factory)
{
    factories()[size_t(pane)] = std::move(factory);
}

// An empty factory counts as not registered, and a number out of range answers false without
// touching the table.
bool TLPreferencePanelController::isPaneRegistered(int pane)
{
    return validPane(pane) && bool(factories()[size_t(pane)]);
}

TLPreferencePanelController* TLPreferencePanelController::shared()
{
    if (!sharedSlot())
        sharedSlot() = std::make_unique<TLPreferencePanelController>();
    return sharedSlot().get();
}

// Destroys the controller, so pointers from an earlier shared() are no longer valid. The next
// shared() makes a new one, with its panes unbuilt.
void TLPreferencePanelController::resetShared()
{
    sharedSlot().reset();
}

QString TLPreferencePanelController::itemIdentifier(int pane)
{
    return validPane(pane) ? QString::fromLatin1(paneItems()[size_t(pane)].identifier) : QString();
}

// Builds the window and sets toolbar_ and scrollView_, which the other methods use; hence their
// calls to window() before they touch either.
std::unique_ptr<Window> TLPreferencePanelController::loadWindow()
{
    auto w = std::make_unique<TLPreferenceWindow>(Rect(0, 0, kWindowWidth, kWindowHeight),
                                                  Window::Titled | Window::Closable | Window::Miniaturizable | Window::Resizable);
    w->setMinSize({520, 360});
    View* c = w->contentView();
    const double barHeight = Toolbar::preferredHeight();
    // The origin is at the bottom left, so the bar's y is the window height less its own height.
    // The flexible lower margin keeps it at the top when the window grows, while the scroll view
    // below takes up the extra height.
    toolbar_ = new Toolbar(QStringLiteral("Tallora"), Rect(0, kWindowHeight - barHeight, kWindowWidth, barHeight));
    toolbar_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    c->addSubview(toolbar_);
    scrollView_ = new ScrollView(Rect(0, 0, kWindowWidth, kWindowHeight - barHeight));
    scrollView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setHasHorizontalScroller(false);
    scrollView_->setAutohidesScrollers(true);
    scrollView_->setDrawsBackground(true);
    scrollView_->setBackgroundColor(Qt::white);
    auto* document = new TLView(scrollView_->bounds());
    document->setFlipped(true);
    document->setBackgroundColor(Qt::white);
    document->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    scrollView_->setDocumentView(document);
    c->addSubview(scrollView_);
    return w;
}

void TLPreferencePanelController::windowDidLoad()
{
    Window* w = window();
    w->setTitle(LSTR(QStringLiteral("LBL_SETTINGS")));
    w->setDelegate(this);
    w->setNextResponder(this);
    for (int i = 0; i < kPreferencePaneCount; ++i) {
        const PaneItem& item = paneItems()[size_t(i)];
        const QString id = QString::fromLatin1(item.identifier);
        // The tag is the pane number, so a click hands changePanes the same index that the
        // factories and panes_ use.
        toolbar_->addItem(id, LSTR(QString::fromLatin1(item.labelKey)), paneImage(item), i, [this](long tag) { changePanes(tag); });
        if (!isPaneRegistered(i))
            toolbar_->setItemEnabled(id, false, LSTR(QStringLiteral("LBL_PANE_NOT_AVAILABLE")));
    }
    // The frame of the last run, when it still fits a screen.
    const QStringList parts = UserDefaults::standardUserDefaults()->stringForKey(kPreferencesPanelFrameAutosaveName).split(QLatin1Char(' '));
    bool placed = false;
    if (parts.size() == 4) {
        const Rect f(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        if (f.size.width >= 320 && f.size.height >= 240) {
            // Setting the frame can come back through windowDidResize; the flag keeps saveFrame
            // from writing while the frame is being restored.
            restoringFrame_ = true;
            w->setFrame(f);
            restoringFrame_ = false;
            placed = true;
        }
    }
    if (!placed)
        w->center();
}

View* TLPreferencePanelController::documentView() const
{
    return scrollView_ ? scrollView_->documentView() : nullptr;
}

// Never builds a pane: null for a bad number and for a pane that has not been shown yet.
BaseSettingsViewController* TLPreferencePanelController::paneIfLoaded(int pane) const
{
    return validPane(pane) ? panes_[size_t(pane)].pane : nullptr;
}

// A negative pane means the one used last, read from the defaults. With 9 stored and no such pane,
// the search below starts from -1 and stops at the lowest registered number. When nothing is
// registered it returns without showing the window.
void TLPreferencePanelController::openPreferencePanel(int pane)
{
    window();
    int n = pane >= 0 ? pane : int(UserDefaults::standardUserDefaults()->integerForKey(kPreferencePaneKey));
    // A number without an item (edited by hand) or a pane nobody built: the first one there is.
    if (!isPaneRegistered(n)) {
        n = -1;
        for (int i = 0; i < kPreferencePaneCount && n < 0; ++i)
            if (isPaneRegistered(i))
                n = i;
        if (n < 0)
            return;
    }
    View* v = activatePane(n);
    toolbar_->setSelectedItemIdentifier(itemIdentifier(n));
    showWindow();
    window()->makeKeyAndOrderFront();
    // activatePane answers null when the pane could not be built, and the focus then goes into the
    // pane still on show. With the tab reason, Qt's line edits select their text as if the user
    // had tabbed in.
    if (QWidget* r = firstResponder(v ? v : (current_ ? current_->view() : nullptr)))
        r->setFocus(Qt::TabFocusReason);
}

View* TLPreferencePanelController::activatePane(int n)
{
    window();
    auto defaults = UserDefaults::standardUserDefaults();
    // The pane is already up, so it is only told to appear again and prepareDisplay is not
    // repeated. An invalid n could equal a bad number in the defaults, so index 0 stands in for it
    // to keep the array access in range.
    if (current_ && n == int(defaults->integerForKey(kPreferencePaneKey)) && current_ == panes_[size_t(validPane(n) ? n : 0)].shown.get()) {
        current_->viewWillAppear(false);
        toolbar_->setSelectedItemIdentifier(itemIdentifier(n));
        return window()->contentView();
    }
    PreferencePaneInstance* next = nullptr;
    if (isPaneRegistered(n)) {
        PreferencePaneInstance& slot = panes_[size_t(n)];
        // Built on first use and kept, so later switches find the pane as it was left. If the
        // factory gives no controller, the slot stays empty and the next attempt calls it again.
        if (!slot.shown)
            slot = factories()[size_t(n)]();
        if (slot.shown && slot.pane)
            next = &slot;
    }
    View* old = current_ ? current_->view() : nullptr;
    View* shownView = nullptr;
    if (next) {
        next->pane->prepareDisplay();
        shownView = next->shown->view();
        window()->setTitle(next->pane->titleString());
        // The two can differ: for the categories, current_ is the navigation host whose view is
        // shown, while currentPane_ is the pane inside it that gives the title and the default
        // size.
        current_ = next->shown.get();
        currentPane_ = next->pane;
    }
    // This must come before setPrefView. When the stored number was changed elsewhere, old and new
    // can be the same view, and removing it afterwards would leave the window empty. Without a new
    // pane the old view stays.
    if (old && next)
        old->removeFromSuperview();
    if (current_)
        setPrefView(current_);
    // Stored only after a real switch, so a pane that failed to build is not remembered as the
    // last one used.
    if (next) {
        defaults->setInteger(n, kPreferencePaneKey);
        defaults->synchronize();
        toolbar_->setSelectedItemIdentifier(itemIdentifier(n));
    }
    if (current_)
        current_->viewWillAppear(false);
    return shownView;
}

// Needs a loaded window, as the document view is used unchecked. The final frameChanged then sizes
// the document and the view together.
void TLPreferencePanelController::setPrefView(TLViewController* shown)
{
    View* doc = documentView();
    View* v = shown->view();
    if (v->superview() != doc)
        doc->addSubview(v);
    v->setFrame(doc->bounds());
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable | View::MinXMargin | View::MaxXMargin | View::MinYMargin);
    v->setHidden(false);
    frameChanged();
}

// Makes the document as large as the visible area or the pane's default size, whichever is greater
// in each direction. With 660 by 450 visible and a pane asking for 600 by 700, it becomes 660 by
// 700 and scrolls vertically. The -1 used when there is no pane always loses to the visible size.
void TLPreferencePanelController::frameChanged()
{
    View* doc = documentView();
    if (!doc)
        return;
    const Size visible = scrollView_->contentView()->bounds().size;
    const Size wanted = currentPane_ ? currentPane_->defaultSize() : Size{-1, -1};
    const float width = std::max(float(visible.width), float(wanted.width));
    const float height = std::max(float(visible.height), float(wanted.height));
    doc->setFrameSize({width, height});
    if (current_)
        current_->view()->setFrame(doc->bounds());
}

void TLPreferencePanelController::windowDidResize(Window*)
{
    frameChanged();
    saveFrame();
}

void TLPreferencePanelController::windowWillClose(Window*)
{
    saveFrame();
    if (current_)
        current_->viewWillDisappear(false);
}

void TLPreferencePanelController::saveFrame()
{
    // isWindowLoaded is asked before window(), so saving never brings a window into being. Resizes
    // while the window is hidden are not recorded.
    if (!isWindowLoaded() || restoringFrame_ || !window()->isVisible())
        return;
    const Rect f = window()->frame();
    auto d = UserDefaults::standardUserDefaults();
    d->setObject(QStringLiteral("%1 %2 %3 %4").arg(f.origin.x).arg(f.origin.y).arg(f.size.width).arg(f.size.height),
                 kPreferencesPanelFrameAutosaveName);
    d->synchronize();
}

QWidget* TLPreferencePanelController::firstResponder(QWidget* v)
{
    if (!v)
        return nullptr;
    auto takes = [](QWidget* w) {
        // The policy is a set of bits, so widgets with strong or wheel focus pass as well as those
        // with tab focus alone. Visibility is judged relative to the window, which therefore need
        // not be on screen yet.
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(w->window());
    };
    if (takes(v))
        return v;
    // Depth first, each child itself before its own children.
    for (QObject* o : v->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // A hidden child is skipped with everything below it.
        if (!w || w->isHidden())
            continue;
        if (QWidget* r = firstResponder(w))
            return r;
    }
    return nullptr;
}

void TLPreferencePanelController::registerWithShell()
{
    // The categories pane walks down its levels inside a navigation host.
    registerPane(PreferencePane::Categories, [] {
        auto nav = AppSettingsNavigationViewController::createAppSettingsNavigationControllerWithClass(
            [] { return std::unique_ptr<BaseSettingsViewController>(CategoriesRearrangeSettingsViewController::create()); });
        // The plain pointer is taken before the move, since nav is empty afterwards. It stays
        // valid because the host keeps the pane and moving a unique_ptr doesn't move the object.
        // In the other factories the controller and the pane are the same object.
        BaseSettingsViewController* p = nav->basicSettingsViewController();
        return PreferencePaneInstance{std::move(nav), p};
    });
    registerPane(PreferencePane::Payees, [] {
        auto pane = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::payees());
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    registerPane(PreferencePane::Tags, [] {
        auto pane = ReferenceRearrangeSettingsViewController::create(ReferencePaneKind::tags());
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    registerPane(PreferencePane::Currencies, [] {
        auto pane = CurrenciesSettingsViewController::create();
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    registerPane(PreferencePane::General, [] {
        auto pane = GeneralSettingsViewController::create();
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    registerPane(PreferencePane::Backup, [] {
        auto pane = BackupSettingsViewController::create();
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    registerPane(PreferencePane::CustomForms, [] {
        auto pane = CustomFormsSettingsViewController::create();
        BaseSettingsViewController* p = pane.get();
        return PreferencePaneInstance{std::move(pane), p};
    });
    TLBackupManager::registerWithShell();
    // shared() is called inside the opener, so registering builds neither the controller nor its
    // window; that waits until the preferences are first opened.
    PreferencesOpener::setOpener([](int pane) { shared()->openPreferencePanel(pane); },
                                 [](int pane) { return isPaneRegistered(pane); });
}
