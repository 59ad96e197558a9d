#pragma once
// Typing any text with real key events, one key per character: characters
// outside Latin-1 (en dash, Arabic-Indic digits, the Arabic decimal mark) go
// as key events carrying their text, as an input method delivers them.
#include <QString>
#include <QTest>
#include <QWidget>

inline void typeKeys(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(w, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
