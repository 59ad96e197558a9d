#pragma once
// The keys of a sheet: Escape cancels, Return or Enter confirms.
#include <QKeyEvent>
#include <functional>

// Answers whether the key was taken.
inline bool answerSheetKey(QKeyEvent* event, const std::function<void()>& cancel, const std::function<void()>& confirm)
{
    if (!event)
        return false;
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return true;
    }
    return false;
}
