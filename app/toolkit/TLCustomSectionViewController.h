#pragma once
// Owns a pinnable custom panel (TLCustomView): shown as the first row of its
// section, or pinned above the main content where it stays while the list
// scrolls; resized by dragging its strip; shown over the whole window with
// the shared full-screen presenter. The section screen is its data source.
#include "app/toolkit/FullScreenViewController.h"
#include "app/toolkit/TLCustomView.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "app/toolkit/TLSectionView.h"

#include <QObject>
#include <QPointer>

class TLCustomSectionViewController;

class TLCustomSectionViewControllerDataSource {
public:
    virtual ~TLCustomSectionViewControllerDataSource() = default;
    virtual TLSectionView* sectionView(TLCustomSectionViewController* controller) = 0;
    virtual View* mainContentView(TLCustomSectionViewController* controller) = 0;
    virtual double heightOfCustomSection(TLCustomSectionViewController* controller) = 0;
    // A correction added to the pinned panel's y position.
    virtual double workaroundYPosition(TLCustomSectionViewController*) { return 0; }
};

class TLCustomSectionViewController : public QObject, public TLCustomViewDeleagte, public FullScreenViewControllerDelegate {
    Q_OBJECT
public:
    // With a layout name the panel is not resizable (as the bills screen has it).
    explicit TLCustomSectionViewController(const QString& nibName = {});
    ~TLCustomSectionViewController() override;

    TLCustomView* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    TLCustomSectionViewControllerDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TLCustomSectionViewControllerDataSource* d) { dataSource_ = d; }
    bool isPinned() const { return isPinned_; }
    bool resizable() const { return resizable_; }
    void setResizable(bool r);
    bool alwaysHidePinButton() const { return alwaysHidePinButton_; }
    void setAlwaysHidePinButton(bool on);
    TLSectionView* sectionView() const;
    // The pin button's picture colour: the accent while pinned, dark grey otherwise.
    QColor pinButtonColor() const { return pinColor_; }

    void doPin();
    void doFullView();
    void customViewResized(TLCustomView* view, const Rect& proposedFrame, double delta) override;

private:
    void pin();
    void unPin();
    QPointer<TLCustomView> view_;
    TLCustomSectionViewControllerDataSource* dataSource_ = nullptr;
    bool isPinned_ = false;
    bool alwaysHidePinButton_ = false;
    bool resizable_ = true;
    QColor pinColor_;
};
