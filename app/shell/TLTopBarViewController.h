#pragma once
// The strip across the top of every section screen: title and subtitle;
// back, edit, sort, filter and reconcile buttons; list, table and tile view
// buttons; the period navigator (previous, current, next) and the search box.
// Each screen switches on what it needs; every click goes to one delegate,
// only when the delegate answers it (all callbacks are optional).
#include "app/toolkit/TLImageButton.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/ViewController.h"

class TLTopBarViewController;
class TLCalendarNavigationView;
class TLSearchView;

class TLCalendarNavigationViewDelegate {
public:
    virtual ~TLCalendarNavigationViewDelegate() = default;
    virtual void onTopBarDatePickerViewPrev(TLCalendarNavigationView*) {}
    virtual void onTopBarDatePickerViewCurrent(TLCalendarNavigationView*) {}
    virtual void onTopBarDatePickerViewNext(TLCalendarNavigationView*) {}
};

class TLSearchViewDelegate {
public:
    virtual ~TLSearchViewDelegate() = default;
    virtual void onSearchViewOption(TLSearchView*) {}
    virtual void onSearchViewCleared(TLSearchView*) {}
    virtual void onSearchTextChanged(TLSearchView*) {}
    virtual void onSearchBeginEditing(TLSearchView*) {}
    virtual void onSearchDidEndEditing(TLSearchView*) {}
};

class TLTopBarViewDelegate : public TLCalendarNavigationViewDelegate, public TLSearchViewDelegate {
public:
    virtual void onListView(TLTopBarViewController*) {}
    virtual void onTableView(TLTopBarViewController*) {}
    virtual void onTileView(TLTopBarViewController*) {}
    virtual void onSortView(TLTopBarViewController*) {}
    virtual void onFilterView(TLTopBarViewController*) {}
    virtual void onBackView(TLTopBarViewController*) {}
    virtual void onEditView(TLTopBarViewController*) {}
    virtual void onAdvancedReconcile(TLTopBarViewController*) {}
    virtual void onSubTitleHeaderDoubleClick(TLTopBarViewController*) {}
};

// The period navigator: "<", the current period, ">".
class TLCalendarNavigationView : public View {
    Q_OBJECT
public:
    explicit TLCalendarNavigationView(const Rect& frame = {0, 0, 220, 32});
    TLImageButton* prevButton() const { return prevButton_; }
    TLImageButton* currentButton() const { return currentButton_; }
    TLImageButton* nextButton() const { return nextButton_; }
    TLCalendarNavigationViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLCalendarNavigationViewDelegate* d) { delegate_ = d; }
    QString title() const { return currentButton_->title(); }
    // Grows the navigator, about its middle, when the title would not fit.
    void setTitle(const QString& t);
    QString prevTitle() const { return prevButton_->title(); }
    void setPrevTitle(const QString& t) { prevButton_->setTitle(t); }
    QString nextTitle() const { return nextButton_->title(); }
    void setNextTitle(const QString& t) { nextButton_->setTitle(t); }
    void doPrev();
    void doCurrent();
    void doNext();

private:
    void createCustomViews();
    TLImageButton* prevButton_ = nullptr;
    TLImageButton* currentButton_ = nullptr;
    TLImageButton* nextButton_ = nullptr;
    TLCalendarNavigationViewDelegate* delegate_ = nullptr;
};

// The search box: a search field filling the view.
class TLSearchView : public View {
    Q_OBJECT
public:
    explicit TLSearchView(const Rect& frame = {0, 0, 220, 26});
    platform::ui::SearchField* search() const { return search_; }
    TLSearchViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLSearchViewDelegate* d) { delegate_ = d; }
    void doSearchOption();
    // The field's text changed (typed or pasted): a trailing line break is
    // trimmed from both ends before the delegate hears of it.
    void controlTextDidChange();
    bool becomeFirstResponder();

private:
    void createCustomViews();
    platform::ui::SearchField* search_ = nullptr;
    TLSearchViewDelegate* delegate_ = nullptr;
};

class TLTopBarViewController : public platform::ui::ViewController {
    Q_OBJECT
public:
    static constexpr double kHeight = 48;

    TLTopBarViewController();
    ~TLTopBarViewController() override;

    TLTopBarViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TLTopBarViewDelegate* d);

    TLCalendarNavigationView* calendarView() { view(); return calendarView_; }
    TLSearchView* searchField() { view(); return searchField_; }
    TLImageButton* sortButton() { view(); return sortButton_; }
    TLImageButton* filtersButton() { view(); return filtersButton_; }
    Button* advancedReconcileButton() { view(); return advancedReconcileButton_; }
    Button* listViewButton() { view(); return listViewButton_; }
    Button* tableViewButton() { view(); return tableViewButton_; }
    Button* tileButton() { view(); return tileButton_; }
    TLImageButton* editButton() { view(); return editButton_; }
    TLImageButton* backButton() { view(); return backButton_; }
    TextField* titleHeader() { view(); return titleHeader_; }
    TextField* subTitleHeader() { view(); return subTitleHeader_; }

#define TL_TOPBAR_FLAG(getter, setter, element)                   \
    bool getter() { return !element()->hidden(); }                \
    void setter(bool on);
    TL_TOPBAR_FLAG(sortButtonShow, setSortButtonShow, sortButton)
    TL_TOPBAR_FLAG(filterButtonShow, setFilterButtonShow, filtersButton)
    TL_TOPBAR_FLAG(advancedReconcileButtonShow, setAdvancedReconcileButtonShow, advancedReconcileButton)
    TL_TOPBAR_FLAG(listViewButtonShow, setListViewButtonShow, listViewButton)
    TL_TOPBAR_FLAG(tableViewButtonShow, setTableViewButtonShow, tableViewButton)
    TL_TOPBAR_FLAG(tileViewButtonShow, setTileViewButtonShow, tileButton)
    TL_TOPBAR_FLAG(datePickerViewShow, setDatePickerViewShow, calendarView)
    TL_TOPBAR_FLAG(searchFieldShow, setSearchFieldShow, searchField)
    TL_TOPBAR_FLAG(backButtonButtonShow, setBackButtonButtonShow, backButton)
    TL_TOPBAR_FLAG(editButtonShow, setEditButtonShow, editButton)
    TL_TOPBAR_FLAG(titleShow, setTitleShow, titleHeader)
    TL_TOPBAR_FLAG(subTitleShow, setSubTitleShow, subTitleHeader)
#undef TL_TOPBAR_FLAG
    void setTitleName(const QString& name);

    void updateButtonViews();
    // Puts the period navigator in the middle of the bar, or in the middle of
    // the room between the title and the buttons when the middle is taken.
    void placeCalendarView();
    static void setSingleImage(Button* button);

    // The buttons' actions.
    void doSort();
    void doFilter();
    void doAdvancedReconcile();
    void diListView();
    void doTableView();
    void doTileView();
    void doEdit();
    void doBack();
    void onSubTitleHeaderDoubleClick();

protected:
    void loadView() override;

private:
    TLTopBarViewDelegate* delegate_ = nullptr;
    TLCalendarNavigationView* calendarView_ = nullptr;
    TLSearchView* searchField_ = nullptr;
    TLImageButton* sortButton_ = nullptr;
    TLImageButton* filtersButton_ = nullptr;
    Button* advancedReconcileButton_ = nullptr;
    Button* listViewButton_ = nullptr;
    Button* tableViewButton_ = nullptr;
    Button* tileButton_ = nullptr;
    TLImageButton* editButton_ = nullptr;
    TLImageButton* backButton_ = nullptr;
    TextField* titleHeader_ = nullptr;
    TextField* subTitleHeader_ = nullptr;
};
