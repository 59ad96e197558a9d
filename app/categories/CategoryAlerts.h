#pragma once
// The questions and messages of the category, payee and tag panes: a message,
// a cancel button and further buttons, asked modally; the answer is the
// pressed button's index (cancel 0, the others 1, 2, ... in order). Every
// alert of these panes goes through ask(), so that a test answers them
// without a modal loop.
#include <QString>
#include <QStringList>
#include <functional>

struct CategoryAlert {
    QString message;    // as shown (an already filled format)
    QString cancelKey;  // a localisation key
    QStringList otherKeys;
};

struct CategoryAlerts {
    using Presenter = std::function<long(const CategoryAlert&)>;
    static long ask(const CategoryAlert& alert);
    // Null puts the real alerts back.
    static void setPresenter(Presenter presenter);
};
