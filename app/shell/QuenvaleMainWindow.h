#pragma once
// The main window's keyboard and close behaviour, and the program-wide
// Ctrl-W rule. Ctrl stands where the other desktop's Command key stands;
// that desktop's Control key is Qt's Meta modifier.
//
// QuenvaleMainWindow turns a fixed set of keys into the codes 1 to 14 that
// the main window controller handles (keyPressedOnWindow); a key the
// controller does not use goes on to the focused control as usual. While
// any modal window is open no key is translated.
//
// QuenvaleApplication: Ctrl-W (Ctrl alone) closes the key window when it is
// not the main window, and quits (through the quit check) otherwise.
#include "platform/ui/Window.h"

#include <QObject>

class QKeyEvent;

class QuenvaleMainWindow : public platform::ui::Window {
    Q_OBJECT
public:
    explicit QuenvaleMainWindow(const platform::ui::Rect& contentRect);

    // The code of a key press, 0 for none (the table's order decides).
    static int keyCodeForEvent(int qtKey, Qt::KeyboardModifiers modifiers);

    bool preprocessEvent(QEvent* event) override;
    void performCMDQ();
};

class QuenvaleApplication : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the application (once); it lasts as long as the object.
    QuenvaleApplication();
    ~QuenvaleApplication() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
