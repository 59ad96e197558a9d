#pragma once
// The rows of a list a provider sends page by page. The main thread only
// keeps each page as it arrives; joining them (ten thousand rows take longer
// than a frame to copy) runs on a worker, and the whole list is answered on
// the main thread, in the order the pages were asked for.
#include <QJsonArray>
#include <QJsonValue>
#include <functional>
#include <memory>
#include <vector>

namespace paged_rows {

using Pages = std::vector<QJsonArray>;

// Joins the pages on a worker, keeping the rows keep accepts (every row
// when keep is empty), and calls done with them on the main thread, once.
// The pages are emptied on the worker.
void joinOnWorker(std::shared_ptr<Pages> pages, std::function<bool(const QJsonValue&)> keep, std::function<void(const QJsonArray&)> done);

} // namespace paged_rows
