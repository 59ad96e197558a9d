#pragma once
// The currency the dashboard figures are shown in: the current user's
// default currency ("USD" when none is set).
#include <QString>

QString dashboardFiguresCurrency();
