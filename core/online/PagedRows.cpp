#include "core/online/PagedRows.h"

#include "platform/foundation/MainThread.h"

#include <QThreadPool>

namespace paged_rows {

void joinOnWorker(std::shared_ptr<Pages> pages, std::function<bool(const QJsonValue&)> keep, std::function<void(const QJsonArray&)> done)
{
    QThreadPool::globalInstance()->start([pages = std::move(pages), keep = std::move(keep), done = std::move(done)]() mutable {
        QJsonArray rows;
        for (const QJsonArray& page : *pages)
            for (const QJsonValue& row : page)
                if (!keep || keep(row))
                    rows.append(row);
        pages->clear();
        // The callback (and what it holds) goes to the main thread whole, so
        // it is also released there.
        platform::performOnMainThread([done = std::move(done), rows = std::move(rows)] {
            if (done)
                done(rows);
        });
    });
}

} // namespace paged_rows
