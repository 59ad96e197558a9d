#pragma once
// The texts of the interface by localisation key, in the interface language
// (English tables are the fallback); the key itself when no table has it.
#include <QString>

QString uiText(const QString& key);
// Chooses the interface language (a code such as "de"; empty or any English
// variant selects English) and drops the loaded tables.
void setUiLanguage(const QString& code);
QString uiLanguage();
