/*
 * Lists the font families on a worker thread that the destructor joins.
 */
#include "platform/ui/FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform::ui {

FontWarmUp::FontWarmUp() : m_worker([] { (void)QFontDatabase::families(); }) {}

FontWarmUp::~FontWarmUp()
{
    m_worker.join();
}

} // namespace platform::ui
