#pragma once
// A refused form says why. The form flags its refused fields (the blink) and
// gives the reason here: a note under the first refused field, in the
// window that shows it, until the user types or clicks in that window or a
// later refusal replaces it. Main thread only.
#include <QString>

class QWidget;

namespace FieldRefusal {

// Shows the reason (a text already localised) under the field.
void show(QWidget* field, const QString& reason);
// Shows the reason for the field at the top of `place`, as wide as it: a
// form whose rows lie close together keeps such a free place, so that the
// note covers none of them.
void show(QWidget* field, const QString& reason, QWidget* place);
// The reason shown now in the window of the widget; empty when none.
QString shownReason(const QWidget* widgetOfWindow);

} // namespace FieldRefusal
