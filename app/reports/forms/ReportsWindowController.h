#pragma once
// The reports' modal window: the save form, the report forms, the builder
// and the export dialogs are shown in it.
#include "app/toolkit/TLModalWindowController.h"

namespace reports {

class ReportsWindowController : public TLModalWindowController {
    Q_OBJECT
public:
    ReportsWindowController() : TLModalWindowController(QStringLiteral("ReportsWindowController")) {}
    static std::unique_ptr<ReportsWindowController> create() { return std::make_unique<ReportsWindowController>(); }
};

} // namespace reports
