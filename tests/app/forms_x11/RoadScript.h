#pragma once
// The keyboard roads of the form tests on a real X display: key presses
// into the focused widget, Tab until a field has the keyboard, pictures of
// a window when TALLORA_SCREENSHOT_DIR is set, and a script whose steps run
// one after another on the main loop (also inside modal sessions).
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace {


void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && w)
        w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void type(const QString& text)
{
    if (QWidget* w = focused())
        QTest::keyClicks(w, text);
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (QWidget* w = focused())
        QTest::keyClick(w, key, mods);
}

// Tab until the keyboard is in the field's text box (or on its button).
void tabInto(const std::function<TransactionDataSelectorField*()>& field)
{
    for (int i = 0; i < 16; ++i) {
        QWidget* w = focused();
        TransactionDataSelectorField* f = field();
        if (w && f && f->isAncestorOf(w))
            return;
        press(Qt::Key_Tab);
    }
}

// Steps run one after another on the main loop (also inside modal sessions).
class Script {
public:
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void start(int intervalMs = 150)
    {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (steps_.empty()) {
                timer_.stop();
                return;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        });
        timer_.start();
    }
    bool done() const { return steps_.empty(); }

private:
    std::deque<std::function<void()>> steps_;
    QTimer timer_;
};

} // namespace
