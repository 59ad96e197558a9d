#pragma once
// The controller of one view: loads the view on first use (the registered
// layout of its name, else loadView builds it in code) and stands after the
// view in the responder chain.
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace platform::ui {

class ViewController : public QObject, public Responder {
    Q_OBJECT
public:
    explicit ViewController(const QString& nibName = {});
    ~ViewController() override;

    QString nibName() const { return nibName_; }
    // The view, loaded on first access.
    View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the view; the controller owns a view that has no superview.
    void setView(View* v);

    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }

    Responder* nextResponder() const override;

protected:
    // Builds the view; the default uses the layout registry and falls back to an empty view.
    virtual void loadView();
    void setNibName(const QString& n) { nibName_ = n; }

private:
    QString nibName_;
    QString title_;
    QPointer<View> view_;
    bool loading_ = false;
};

} // namespace platform::ui
