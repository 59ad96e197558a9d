#pragma once
// Runs a test in one locale: the locale override, fresh shared number
// formatters and the layout direction of the locale; everything goes back
// when the scope ends.
#include "core/foundation/NumberFormatHelper.h"
#include "platform/foundation/Locale.h"

#include <QGuiApplication>
#include <QLocale>

class LocaleScope {
public:
    explicit LocaleScope(const QString& id)
    {
        Locale::setCurrentLocaleOverride(id);
        NumberFormatHelper::resetFormattersForLocale(id);
        QGuiApplication::setLayoutDirection(QLocale(id).textDirection());
    }
    ~LocaleScope()
    {
        Locale::setCurrentLocaleOverride({});
        NumberFormatHelper::resetFormattersForLocale();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
};
