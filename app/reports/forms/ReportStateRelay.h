#pragma once
// The report's state delegate a form hands to the facade: reports hold their
// delegate weakly, so the form keeps this relay and the relay passes the
// change on to the form while the form lives.
#include "core/reports/CustomReport.h"

#include <functional>
#include <memory>

namespace reports {

class ReportStateRelay : public TLReportStateDelegate {
public:
    explicit ReportStateRelay(std::function<void(const CustomReportPtr&)> fn) : fn_(std::move(fn)) {}
    void onReportStateChanged(const CustomReportPtr& report) override
    {
        if (fn_)
            fn_(report);
    }
    void disconnect() { fn_ = nullptr; }

private:
    std::function<void(const CustomReportPtr&)> fn_;
};

} // namespace reports
